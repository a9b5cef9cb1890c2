#include "batch/JsonReport.h"

#include <nlohmann/json.hpp>

#include "common/TextConversions.h"

namespace kestrova::batch {
namespace {

using nlohmann::json;

const char* statusOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Converted:
        return "converted";
    case Outcome::Skipped:
        return "skipped";
    case Outcome::Failed:
        return "failed";
    case Outcome::Interrupted:
        return "interrupted";
    }
    return "failed";
}

// The path as text, and where it is not UTF-8 its bytes as well, so that nothing is lost.
void putPath(json& line, const char* key, const std::string& path) {
    line[key] = path;
    if (!text::isUtf8(path))
        line[std::string(key) + "_bytes"] = base64(path);
}

void write(std::FILE* out, const json& line) {
    // Invalid bytes are replaced in the text fields; the *_bytes fields keep them.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

} // namespace

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (left > 1)
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (left > 2)
            group |= std::uint8_t(bytes[i + 2]);
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        text += left > 1 ? digits[(group >> 6) & 63] : '=';
        text += left > 2 ? digits[group & 63] : '=';
    }
    return text;
}

void JsonReport::finished(std::size_t, const FileResult& result) {
    json line;
    putPath(line, "input", result.input);
    if (!result.output.empty())
        putPath(line, "output", result.output);
    line["status"] = statusOf(result.outcome);
    if (result.outcome == Outcome::Failed) {
        line["error"] = result.number;
        line["error_text"] = result.description;
    } else if (!result.description.empty()) {
        line["reason"] = result.description;
    }
    if (!result.partial.empty())
        putPath(line, "partial", result.partial);
    if (result.inputRate > 0) {
        line["input_frames"] = result.inputFrames;
        line["input_rate"] = result.inputRate;
    }
    if (result.outputRate > 0) {
        line["output_frames"] = result.outputFrames;
        line["output_rate"] = result.outputRate;
    }
    line["seconds"] = result.seconds;
    if (!result.warnings.empty())
        line["warnings"] = result.warnings;
    write(out_, line);
}

void JsonReport::ignored(const std::string& path, const std::string& why) {
    json line;
    putPath(line, "input", path);
    line["status"] = "ignored";
    line["reason"] = why;
    write(out_, line);
}

void JsonReport::copied(const std::string& from, const std::string& to) {
    json line;
    putPath(line, "input", from);
    putPath(line, "output", to);
    line["status"] = "copied";
    write(out_, line);
}

void Reporters::started(std::size_t index, const std::string& input) {
    for (Reporter* reporter : reporters_)
        reporter->started(index, input);
}
void Reporters::progress(std::size_t index, int percent) {
    for (Reporter* reporter : reporters_)
        reporter->progress(index, percent);
}
void Reporters::finished(std::size_t index, const FileResult& result) {
    for (Reporter* reporter : reporters_)
        reporter->finished(index, result);
}
void Reporters::found(std::size_t inputs, bool complete) {
    for (Reporter* reporter : reporters_)
        reporter->found(inputs, complete);
}
void Reporters::ignored(const std::string& path, const std::string& why) {
    for (Reporter* reporter : reporters_)
        reporter->ignored(path, why);
}
void Reporters::copied(const std::string& from, const std::string& to) {
    for (Reporter* reporter : reporters_)
        reporter->copied(from, to);
}

} // namespace kestrova::batch
