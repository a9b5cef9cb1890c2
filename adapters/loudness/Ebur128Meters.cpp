#include "adapters/loudness/Ebur128Meters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <ebur128.h>

#include "adapters/loudness/Errors.h"
#include "adapters/loudness/TruePeak.h"

namespace kestrova::loudness {

namespace {

struct StateDestroy {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDestroy>;

// Integrated loudness and loudness range. The true peak is measured beside the library, by
// TruePeak: the library's own interpolator costs four times as much as the rest of the meter.
constexpr int modes = EBUR128_MODE_I | EBUR128_MODE_LRA;

void check(int code, const char* what) {
    if (code != EBUR128_SUCCESS)
        throw errors::ebur128Failure(code, what);
}

// The library answers -HUGE_VAL where every block lies below the absolute gate (silence) or
// there is no block at all; no infinity leaves the meter.
std::optional<double> finite(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// One result from the blocks of one or several states, as if their streams were played in turn;
// the true peak is the caller's.
codec::Loudness measure(std::vector<ebur128_state*>& states) {
    codec::Loudness loudness;
    double integrated = 0;
    check(ebur128_loudness_global_multiple(states.data(), states.size(), &integrated),
          "integrated loudness");
    loudness.integrated = finite(integrated);
    if (loudness.integrated) {
        double range = 0;
        check(ebur128_loudness_range_multiple(states.data(), states.size(), &range),
              "loudness range");
        loudness.range = finite(range);
    }
    return loudness;
}

class Ebur128Meter final : public codec::LoudnessMeter {
public:
    Ebur128Meter(int channels, int sampleRate)
        : state_(stateFor(channels, sampleRate)), truePeak_(channels, sampleRate),
          channels_(channels) {}

    void add(std::span<const std::int16_t> samples) override {
        if (samples.size() % std::size_t(channels_) != 0)
            throw Failure(errors::partialFrame,
                          "loudness meter: " + std::to_string(samples.size()) +
                              " samples are no whole number of frames of " +
                              std::to_string(channels_) + " channels");
        if (samples.empty())
            return;
        check(ebur128_add_frames_short(state_.get(), samples.data(),
                                       samples.size() / std::size_t(channels_)),
              "loudness meter");
        truePeak_.add(samples);
    }

    codec::Loudness result() const override {
        std::vector<ebur128_state*> states{state_.get()};
        codec::Loudness loudness = measure(states);
        loudness.truePeak = truePeak_.peak();
        return loudness;
    }

    ebur128_state* state() const { return state_.get(); }
    double truePeak() const { return truePeak_.peak(); }

private:
    // The library's state, or a Failure where the library refuses the format; the true-peak
    // meter takes the formats the library takes.
    static State stateFor(int channels, int sampleRate) {
        State state;
        // Checked here as well: a negative count would reach the library as a huge unsigned one.
        if (channels > 0 && sampleRate > 0)
            state.reset(
                ebur128_init(unsigned(channels), static_cast<unsigned long>(sampleRate), modes));
        if (!state)
            throw Failure(errors::refusedFormat, "the loudness meter cannot measure " +
                                                     std::to_string(channels) + " channels at " +
                                                     std::to_string(sampleRate) + " Hz");
        return state;
    }

    State state_;
    TruePeak truePeak_;
    int channels_;
};

} // namespace

std::unique_ptr<codec::LoudnessMeter> Ebur128Meters::make(int channels, int sampleRate) {
    return std::make_unique<Ebur128Meter>(channels, sampleRate);
}

codec::Loudness
Ebur128Meters::together(const std::vector<const codec::LoudnessMeter*>& meters) const {
    std::vector<ebur128_state*> states;
    states.reserve(meters.size());
    double truePeak = 0;
    for (const codec::LoudnessMeter* meter : meters) {
        const auto* own = dynamic_cast<const Ebur128Meter*>(meter);
        if (!own)
            throw Failure(errors::foreignMeter,
                          "loudness meter: a meter of another kind cannot be measured with these");
        states.push_back(own->state());
        truePeak = std::max(truePeak, own->truePeak());
    }
    if (states.empty())
        return {};
    // The library only reads the states: it gates copies of their block lists, so each meter
    // goes on measuring its own stream as before.
    codec::Loudness loudness = measure(states);
    loudness.truePeak = truePeak;
    return loudness;
}

} // namespace kestrova::loudness
