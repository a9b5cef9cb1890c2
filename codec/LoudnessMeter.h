#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Loudness as listeners hear it, measured on the PCM a conversion already has in hand: the
// integrated loudness and loudness range as EBU R128 gates them (ITU-R BS.1770-4 weighting),
// and the true peak (4x oversampled). The implementation lives in adapters/loudness.
namespace kestrova::codec {

struct Loudness {
    // LUFS; none for audio shorter than one gating block (400 ms) and for audio whose every block
    // lies below the absolute gate of -70 LUFS (digital silence among it), which have no
    // integrated loudness. Never an infinity.
    std::optional<double> integrated;
    // LU; none where there is no integrated loudness.
    std::optional<double> range;
    // The highest true peak over the channels as a linear value (1.0 is full scale, more lies
    // between samples); 0 for digital silence.
    double truePeak = 0;
};

// One stream's meter: fed the samples as they pass, asked at the end.
class LoudnessMeter {
public:
    virtual ~LoudnessMeter() = default;
    // 16-bit samples, channels interleaved as the meter was made for; a whole number of frames.
    virtual void add(std::span<const std::int16_t> samples) = 0;
    virtual Loudness result() const = 0;
};

// Makes meters, and measures several streams as one (an album): the gating runs over all of
// their blocks together, as if the streams were played one after the other.
class LoudnessMeters {
public:
    virtual ~LoudnessMeters() = default;
    // Mono or stereo at any rate the readers deliver; throws kestrova::Failure when the
    // library refuses.
    virtual std::unique_ptr<LoudnessMeter> make(int channels, int sampleRate) = 0;
    // The meters must come from this object (another kind of meter is a kestrova::Failure); none
    // of them is changed. No meters at all give no loudness and a true peak of 0.
    virtual Loudness together(const std::vector<const LoudnessMeter*>& meters) const = 0;
};

} // namespace kestrova::codec
