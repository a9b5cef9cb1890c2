#pragma once

#include <exception>

namespace kestrova {

// Runs one step of a sequence whose steps stand on their own: a step that fails is skipped
// without a word and the caller goes on with the next. True when the step ran through.
template <typename Step> bool runStep(Step&& step) {
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kestrova
