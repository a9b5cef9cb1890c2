#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/LoudnessMeter.h"

// Gain from a measured loudness (LoudnessMeter.h). Plain arithmetic: nothing here reads audio.
namespace kestrova::gain {

// The loudness that ReplayGain 2.0 brings every track or album to, in LUFS.
inline constexpr double replayGainReference = -18.0;

// The ReplayGain values one output's tags hold: its own, and its album's once the album is
// measured as a whole. Gains in dB, peaks as linear values (1.0 is full scale).
struct GainTags {
    std::optional<double> trackGain, trackPeak, albumGain, albumPeak;
};

// As the common players read them: a gain as "-6.52 dB", a peak as "0.987654".
std::string gainText(double decibels);
std::string peakText(double linear);

// The tags' user texts for the values there are: REPLAYGAIN_TRACK_GAIN, REPLAYGAIN_TRACK_PEAK,
// REPLAYGAIN_ALBUM_GAIN and REPLAYGAIN_ALBUM_PEAK, in that order.
std::vector<std::pair<std::string, std::string>> userTexts(const GainTags& tags);

// The description every ReplayGain user text begins with.
inline constexpr const char* replayGainPrefix = "REPLAYGAIN_";

// The reference minus the integrated loudness; none where there is no integrated loudness
// (silence, or audio shorter than one gating block).
std::optional<double> replayGain(const codec::Loudness& measured);

// The track values a stream's tags get from its own measurement.
GainTags trackTags(const codec::Loudness& track);
// The album values its tracks' tags get from the album measured as one.
GainTags albumTags(const codec::Loudness& album);

// The plain gain that brings a stream to a target loudness, held back where its true peak would
// rise above the ceiling.
struct TargetGain {
    double gain = 0;    // dB to apply
    double shortBy = 0; // dB the ceiling held the gain back by (0 when the target was reached)
};

// None where the stream has no integrated loudness: no gain is applied to it.
std::optional<TargetGain> gainTowards(const codec::Loudness& measured, double targetLufs,
                                      double ceilingDbtp);

// The loudness of a stream measured before every sample was scaled by `factor`.
codec::Loudness scaledBy(const codec::Loudness& measured, double factor);

// A gain in dB as the factor samples are multiplied by, and back.
double factorOf(double decibels);
double decibelsOf(double factor);

} // namespace kestrova::gain
