#pragma once

// The movie's variables the program sets or reads, by their full names. Every name is a dotted
// path from "_root"; every value is a text.
namespace kestrova::window::var {

// The WAV options: "true"/"false" in lower case, and the normalise level.
inline constexpr const char* wavAsOriginal = "_root.wavAsOriginal";
inline constexpr const char* wavNormalize = "_root.wavNormalize";
inline constexpr const char* wavNormalizeValue = "_root.wavNormalizeValue";
// Normalise to a loudness instead of a peak level ("true"/"false"), and the loudness in LUFS.
inline constexpr const char* wavLoudness = "_root.wavLoudness";
inline constexpr const char* wavLoudnessTarget = "_root.wavLoudnessTarget";

// The MP3 options, as numbers, and the writer's description of them.
inline constexpr const char* mp3Preset = "_root.mp3Preset";
inline constexpr const char* mp3Sampling = "_root.mp3Sampling";
inline constexpr const char* mp3ChannelMode = "_root.mp3ChannelMode";
inline constexpr const char* mp3EncoderQuality = "_root.mp3EncoderQuality";
inline constexpr const char* mp3CurrentBitrate = "_root.mp3CurrentBitrate";
inline constexpr const char* mp3PresetText = "_root.mp3PresetText";
// The ReplayGain values the MP3 files get: "0" none, "1" the track's, "2" the track's and the
// album's.
inline constexpr const char* mp3ReplayGain = "_root.mp3ReplayGain";
inline constexpr const char* presetValue = "_root.mainData.mp3Setting.noneOption.presetValue";
// The slider positions the chosen sampling rate allows, lowest and highest: the slider offers
// only those (MPEG audio has no 320 kbit/s at 11025 Hz, no 8 kbit/s at 48000 Hz).
inline constexpr const char* mp3BitrateLowest = "_root.mp3BitrateLowest";
inline constexpr const char* mp3BitrateHighest = "_root.mp3BitrateHighest";

// The bit-rate slider's answer: the kbit/s of its position.
inline constexpr const char* bitrateCounter =
    "_root.mainData.mp3Setting.noneOption.bitrate.currCounter";

// The output folder options: "True"/"False" with a capital, the folder's path.
inline constexpr const char* mainToSameFolder = "_root.mainToSameFolder";
inline constexpr const char* test = "_root.test"; // a second copy of mainToSameFolder
inline constexpr const char* mainOutPath = "_root.mainOutPath";
inline constexpr const char* browseText = "_root.browseText";

// Outputs named from a template: "True"/"False" with a capital, the template, and the program's
// answers after `nameoption`: the first item's output path below its folder ("" for an empty
// list or a refused template) and why the template is refused ("" when it is not).
inline constexpr const char* mainNameFiles = "_root.mainNameFiles";
inline constexpr const char* mainNameTemplate = "_root.mainNameTemplate";
inline constexpr const char* namePreview = "_root.mainData.namePreview";
inline constexpr const char* nameRefusal = "_root.mainData.nameRefusal";

// The file list: the list string, its two signals, and the row the user selected (from 0).
inline constexpr const char* fileString = "_root.mainData.fileString";
inline constexpr const char* newListUpdate = "_root.mainData.newListUpdate";
inline constexpr const char* clearList = "_root.mainData.clearList";
inline constexpr const char* currItem = "_root.currItem";

// A conversion run: the whole list's progress, the current file's, and the end of the list.
inline constexpr const char* overAllProgValue = "_root.overAllProgValue";
inline constexpr const char* currFPV = "_root._root.currFPV";
inline constexpr const char* conversionComplete = "_root.conversionComplete";
// What the current file's bar shows: "measuring" (a first pass that only measures the input)
// or "converting".
inline constexpr const char* filePhase = "_root.mainData.filePhase";
// How an item ended: "row|done", "row|skipped|reason" or "row|failed|reason", the row from 0.
inline constexpr const char* itemOutcome = "_root.mainData.itemOutcome";
// What the run did, set just before conversionComplete: "converted skipped failed".
inline constexpr const char* runSummary = "_root.mainData.runSummary";

// The about notice's version text.
inline constexpr const char* version = "_root.mainData.version";

} // namespace kestrova::window::var
