#pragma once

#include <cstdio>
#include <istream>
#include <string>

#include "batch/BatchRunner.h"

namespace kestrova::batch {

// Asks on a terminal whether an existing output may be replaced: [y]es, [n]o, [a]ll (yes to
// this one and every later one), [N]one (no to this one and every later one). An empty answer,
// anything else and the end of the input are no; after the end of the input nothing more is
// asked.
class ReplacePrompt final : public ReplaceQuestion {
public:
    ReplacePrompt(std::istream& in, std::FILE* out) : in_(in), out_(out) {}
    bool mayReplace(const std::string& output) override;

private:
    enum class Rest { Ask, All, None };
    std::istream& in_;
    std::FILE* out_;
    Rest rest_ = Rest::Ask;
};

} // namespace kestrova::batch
