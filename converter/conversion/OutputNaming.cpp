/*
 * Turns a name template and the list's inputs into output paths. Each input is named from its own
 * tags and placed in its own folder or the chosen one, then clashes are numbered across the whole
 * list; the folders an output needs are made before it is written.
 */
#include "converter/conversion/OutputNaming.h"

#include <filesystem>
#include <system_error>

#include "common/Paths.h"
#include "shared/conversion/ConversionErrors.h"
#include "shared/naming/ClashPlan.h"

namespace kestrova::conversion {

std::variant<naming::NameTemplate, std::string> parseNameTemplate(const std::string& text) {
    auto parsed = naming::NameTemplate::parse(text);
    if (auto* refusal = std::get_if<naming::TemplateRefusal>(&parsed))
        return refusal->message;
    return std::get<naming::NameTemplate>(std::move(parsed));
}

std::string namedOutput(const naming::NameTemplate& name, const std::string& inputPath,
                        codec::TagCarrier* tags) {
    // What cannot be read is told when the item's tags are carried; the name does without it.
    std::vector<std::string> warnings;
    // The empty folder field, and the extension the input's job kind chooses; warnings gathered
    // here are dropped.
    return naming::namedPath(name, "", inputPath, "", outputExtension(jobKindFor(inputPath)), tags,
                             warnings);
}

std::vector<std::string> namedOutputs(const naming::NameTemplate& name,
                                      const std::vector<std::string>& inputPaths,
                                      const OutputPlace& place, codec::TagCarrier* tags) {
    std::vector<std::string> outputs;
    outputs.reserve(inputPaths.size());
    for (const std::string& input : inputPaths) {
        const std::string base = place.sameFolder ? paths::parentFolder(input) : place.folder;
        outputs.push_back(paths::join(base, namedOutput(name, input, tags)));
    }
    // Numbering runs over the whole list, so the first output of a clash keeps its name and later
    // ones are numbered in list order.
    return naming::numberClashes(outputs);
}

void makeOutputFolders(const std::string& outputPath) {
    const std::string folder = paths::parentFolder(outputPath);
    std::error_code error;
    // The error-code form never throws, and folders that already exist are no error; only a real
    // refusal reaches the throw.
    std::filesystem::create_directories(folder, error);
    if (error)
        throw errors::osFailure(error, "Cannot make the folder", folder);
}

} // namespace kestrova::conversion
