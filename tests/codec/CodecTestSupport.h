#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/AudioFile.h"
#include "tests/support/TempDir.h"

namespace kestrova::codec::test {

using kestrova::test::TempDir;

// A file's path inside a test's folder.
inline std::string pathIn(const TempDir& dir, const std::string& name) {
    return (dir / name).string();
}

// Signals as interleaved doubles in -1..1.
std::vector<double> tones(std::int64_t frames, int channels, int rate, double amplitude = 0.5);
std::vector<double> sweep(std::int64_t frames, int channels, int rate, double amplitude = 0.5);
std::vector<double> noise(std::int64_t frames, int channels, double amplitude = 0.5);

// Writes a sound file through libsndfile; format is a SF_FORMAT_* combination.
void writeSoundFile(const std::string& path, const std::vector<double>& samples, int channels,
                    int rate, int format);
std::vector<std::int16_t> toPcm16(const std::vector<double>& samples);

// A command's standard output; fails the test when it exits with an error.
std::string run(const std::string& command);
std::string shellQuote(const std::string& text);

// What FFmpeg finds in a file: the first audio stream's properties and its samples decoded to
// 16-bit at the stream's own rate and channels.
struct Decoded {
    int rate = 0;
    int channels = 0;
    long bitRate = 0; // bit/s as ffprobe reports it
    std::string codec;
    std::vector<std::int16_t> samples;
    std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};
Decoded decodeWithFfmpeg(const std::string& path);

// The Layer III frame headers of a file without ID3 tags, in order. The first frame of a file
// our writer made holds LAME's information tag, "Xing" for VBR streams and "Info" for CBR ones.
struct FrameHeader {
    int kbps;
    int modeBits; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int rate;
};
std::vector<FrameHeader> mp3Frames(const std::string& path);
// "Xing", "Info" or "" (no information tag in the first frame).
std::string mp3InfoTagName(const std::string& path);

// An MP3 file that was closed properly: whole frames to its end, and an information tag that
// counts exactly the frames and bytes of the file, so that players show the right length and
// trim the encoder's delay and padding. Answers the frames a decoder delivers by that tag.
std::int64_t expectClosedMp3(const std::string& path);
// A WAV file whose RIFF and data sizes agree with what is on disk. Answers its frames.
std::int64_t expectConsistentWav(const std::string& path);

// Reads a whole input through the component, in blocks as the conversion does.
struct ReadResult {
    std::int64_t length = 0;
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;
    std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};
ReadResult readAll(AudioFile& reader, const std::string& path, std::size_t blockSamples = 0);

// Copies an input to an output through two component objects, as the conversion jobs do.
void convert(AudioFile& reader, AudioFile& writer, const std::string& input,
             const std::string& output);

// An ID3v2 tag (major version 3 or 4) of `frames` small TXXX frames, each with a description and
// a value of its own: a tag of some 20 bytes a frame, to put in front of an MP3 stream.
std::string id3v2OfSmallFrames(int major, std::size_t frames);

// The bytes of the MP4 file `mp4` with the data reference of its first track changed to name
// `fileName`, a file beside it (a Macintosh alias record with its relative levels, which
// FFmpeg's MP4 reader follows when its data references are allowed): the track's samples are
// then to be read from that file, at the offsets the MP4 gives. The boxes around grow to match;
// the MP4 must keep its movie box after its media data, as FFmpeg writes it, so that no offset
// into the media data moves.
std::string withExternalDataReference(const std::string& mp4, const std::string& fileName);

// Pearson correlation and signal-to-noise ratio (dB) of b against a, over their common length.
double correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);
double snrDb(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);

} // namespace kestrova::codec::test
