/*
 * Turns a measured loudness into ReplayGain tag values, into a gain towards a target level, and
 * into changes between decibels and linear factors. The gain functions give nothing when the
 * integrated loudness is missing or not finite, and the tag builders set a peak only alongside its
 * gain. The texts use printf formatting with fixed decimals.
 */
#include "shared/gain/Gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrova::gain {

namespace {

std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string gainText(double decibels) {
    // "-0.00 dB" reads as a fault to a person and to some players.
    const std::string text = printed("%.2f dB", decibels);
    return text == "-0.00 dB" ? "0.00 dB" : text;
}

std::string peakText(double linear) {
    return printed("%.6f", linear);
}

std::vector<std::pair<std::string, std::string>> userTexts(const GainTags& tags) {
    std::vector<std::pair<std::string, std::string>> texts;
    if (tags.trackGain)
        texts.emplace_back("REPLAYGAIN_TRACK_GAIN", gainText(*tags.trackGain));
    if (tags.trackPeak)
        texts.emplace_back("REPLAYGAIN_TRACK_PEAK", peakText(*tags.trackPeak));
    if (tags.albumGain)
        texts.emplace_back("REPLAYGAIN_ALBUM_GAIN", gainText(*tags.albumGain));
    if (tags.albumPeak)
        texts.emplace_back("REPLAYGAIN_ALBUM_PEAK", peakText(*tags.albumPeak));
    return texts;
}

std::optional<double> replayGain(const codec::Loudness& measured) {
    if (!measured.integrated || !std::isfinite(*measured.integrated))
        return std::nullopt;
    // For example, a track at -14 LUFS gets -18 - (-14) = -4 dB.
    return replayGainReference - *measured.integrated;
}

GainTags trackTags(const codec::Loudness& track) {
    GainTags tags;
    tags.trackGain = replayGain(track);
    if (tags.trackGain)
        tags.trackPeak = track.truePeak;
    return tags;
}

GainTags albumTags(const codec::Loudness& album) {
    GainTags tags;
    tags.albumGain = replayGain(album);
    if (tags.albumGain)
        tags.albumPeak = album.truePeak;
    return tags;
}

std::optional<TargetGain> gainTowards(const codec::Loudness& measured, double targetLufs,
                                      double ceilingDbtp) {
    if (!measured.integrated || !std::isfinite(*measured.integrated))
        return std::nullopt;
    TargetGain planned{targetLufs - *measured.integrated, 0};
    // With a target of -14 LUFS and a measurement of -20, the plan is +6 dB. A true peak of 0.5 is
    // about -6.02 dBTP, so a ceiling of -1 leaves 5.02 dB of room: the gain becomes 5.02 and
    // shortBy 0.98. A peak of 0 skips the cap, since its decibels are not finite.
    if (measured.truePeak > 0) {
        const double room = ceilingDbtp - decibelsOf(measured.truePeak);
        if (planned.gain > room) {
            planned.shortBy = planned.gain - room;
            planned.gain = room;
        }
    }
    return planned;
}

codec::Loudness scaledBy(const codec::Loudness& measured, double factor) {
    codec::Loudness scaled = measured;
    // A factor that is zero, negative or NaN fails the test and leaves the measurement as it was,
    // because decibelsOf needs a positive factor.
    if (factor == 1.0 || !(factor > 0))
        return scaled;
    // The loudness moves in decibels and the peak in linear terms: a factor of 2 adds about 6.02
    // LU and doubles the peak.
    if (scaled.integrated)
        *scaled.integrated += decibelsOf(factor);
    scaled.truePeak *= factor;
    return scaled;
}

double factorOf(double decibels) {
    // Amplitude decibels, hence 20: -6 dB gives about 0.501, and decibelsOf(0.5) gives about
    // -6.02.
    return std::pow(10.0, decibels / 20.0);
}

double decibelsOf(double factor) {
    return 20.0 * std::log10(factor);
}

} // namespace kestrova::gain
