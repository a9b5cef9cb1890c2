/*
 * Plans collision-free output paths for one run. numberClashes marks every folder prefix (from
 * folderKeys) and every input's own key (from clashKey) as taken. The first input to reach a key
 * keeps its path. Each later twin, and each output that names a folder, goes through firstFree,
 * which asks numbered for " (n)" forms until one is free. A counter per key is shared by all its
 * twins, so numbering goes on from where the last twin stopped.
 */
#include "shared/naming/ClashPlan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/Paths.h"
#include "shared/naming/SafeNames.h"

namespace kestrova::naming {

namespace {

using Keys = std::unordered_set<std::string>;

// Every folder some output goes into.
Keys folderKeys(const std::vector<std::string>& outputs) {
    Keys folders;
    // The search starts at 1, so a leading "/" yields no empty folder; "a/b/c.mp3" gives the keys
    // of "a" and "a/b".
    for (const std::string& output : outputs)
        for (std::size_t slash = output.find('/', 1); slash != std::string::npos;
             slash = output.find('/', slash + 1))
            folders.insert(clashKey(std::string_view(output).substr(0, slash)));
    return folders;
}

// The first numbered form of `output` whose name is free, counting on from the number its
// twins reached before.
// Where a path's file name begins, and where its extension begins within that name (at the
// name's end when it has none, or is all extension: ".hidden").
struct NameParts {
    std::size_t nameAt;
    std::size_t dot;
};
NameParts partsOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(nameAt);
    const std::size_t dot = name.rfind('.');
    // For "a/b.tar.gz", nameAt is 2 and dot is 5, just before ".gz"; dot is an offset within the
    // name, not within the path.
    return {nameAt, dot == std::string_view::npos || dot == 0 ? name.size() : dot};
}

// `next` is this key's shared counter. Passing the number just used makes the next twin start one
// higher. A candidate already in `taken` (another input's own name, a folder, or an earlier
// number) is skipped, and inserting the chosen one claims it for later twins.
std::string firstFree(const std::string& output, unsigned& next, Keys& taken) {
    for (;; ++next) {
        std::string candidate = numbered(output, next);
        if (taken.insert(clashKey(candidate)).second) {
            ++next;
            return candidate;
        }
    }
}

} // namespace

std::string clashKey(std::string_view path) {
    // The cut treats what paths::extension returns as the path's trailing characters, and only
    // that tail is lowercased, so "Intro.WAV" and "Intro.wav" share one key.
    const std::string extension = paths::extension(path);
    return std::string(path.substr(0, path.size() - extension.size())) +
           paths::lowerAscii(extension);
}

std::string numbered(std::string_view path, unsigned n) {
    const auto [nameAt, dot] = partsOf(path);
    const std::string_view name = path.substr(nameAt);
    const std::string suffix = " (" + std::to_string(n) + ")";
    const std::string_view extension = name.substr(dot);
    const std::size_t fixed = suffix.size() + extension.size();
    // For "x/01 Intro.mp3" and n=2, " (2)" and ".mp3" take 8 bytes, leaving 247 for "01 Intro",
    // and the result is "x/01 Intro (2).mp3". When the suffix and extension alone reach the limit,
    // room is 0 and the stem is dropped.
    const std::size_t room = fixed < componentLimit ? componentLimit - fixed : 0;
    return std::string(path.substr(0, nameAt)) +
           std::string(cutAtBoundary(name.substr(0, dot), room)) + suffix + std::string(extension);
}

std::optional<std::string> unnumbered(std::string_view path) {
    const auto [nameAt, dot] = partsOf(path);
    const std::string_view name = path.substr(nameAt);
    const std::string_view stem = name.substr(0, dot);
    const std::size_t open = stem.rfind(" (");
    if (open == std::string_view::npos || open == 0 || !stem.ends_with(')'))
        return std::nullopt;
    const std::string_view digits = stem.substr(open + 2, stem.size() - open - 3);
    // Numbers with a leading "0", or with no digits, are refused because std::to_string never
    // writes them. For "a (2).wav", open is 1 and digits is "2", which gives "a.wav"; open == 0 is
    // refused because the stem would be left empty.
    if (digits.empty() || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(path.substr(0, nameAt + open)) + std::string(name.substr(dot));
}

std::vector<std::string> numberClashes(const std::vector<std::string>& outputs) {
    const Keys folders = folderKeys(outputs);
    // Every input's own key is taken before any input is numbered, so a twin never takes a name
    // that a later input owns.
    Keys taken = folders;
    for (const std::string& output : outputs)
        taken.insert(clashKey(output));
    Keys kept;
    std::unordered_map<std::string, unsigned> nextNumber;
    std::vector<std::string> plan;
    plan.reserve(outputs.size());
    for (const std::string& output : outputs) {
        const std::string key = clashKey(output);
        // A folder's key is numbered even on its first use. Trace ["A.mp3", "A.MP3", "A (2).mp3"]:
        // the second input has key "A.mp3" again; " (2)" belongs to the third input, so the second
        // becomes "A (3).MP3" and the counter moves on to 4.
        if (folders.count(key) == 0 && kept.insert(key).second)
            plan.push_back(output);
        else
            plan.push_back(firstFree(output, nextNumber.try_emplace(key, 2).first->second, taken));
    }
    return plan;
}

} // namespace kestrova::naming
