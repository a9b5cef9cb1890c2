/*
 * Makes any string usable as one path component. withoutControls and cleanTagText clean the bytes,
 * and tidyComponent strips the leading and trailing characters that would hide a name, climb out
 * of a folder or read as an option. cutAtBoundary shortens text without splitting a UTF-8
 * sequence. safeFolderName and safeFileName combine tidying and cutting into a finished component.
 */
#include "shared/naming/SafeNames.h"

#include "common/TextConversions.h"

namespace kestrova::naming {

namespace {

// U+FFFD in UTF-8 takes three bytes for each byte it replaces, so the output of cleanTagText can
// outgrow its reserve.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isC0OrDel(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// U+0080..U+009F, written in UTF-8 as C2 80..C2 9F.
bool isC1At(std::string_view text, std::size_t at) {
    // Both bytes must be in range, so a lone C2 byte at the end is not treated as C1 and stays.
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

// Bytes one character takes at `at`: a well-formed sequence whole, any other byte alone.
std::size_t unitAt(std::string_view text, std::size_t at) {
    const std::size_t length = text::utf8SequenceLength(text, at);
    // A byte that starts no well-formed sequence counts as a unit of its own.
    return length == 0 ? 1 : length;
}

} // namespace

std::string withoutControls(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Each "/" or control byte becomes one "-", so "a/b" gives "a-b".
        if (byte == '/' || isC0OrDel(byte)) {
            clean += '-';
        } else if (isC1At(text, at)) {
            clean += '-';
            // A C1 pair becomes a single "-", so the output is never longer than the input and the
            // reserve is enough.
            ++at;
        } else {
            clean += text[at];
        }
    }
    return clean;
}

std::string cleanTagText(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = text::utf8SequenceLength(text, at);
        // Bad bytes are replaced one at a time, so a broken sequence costs only its bad bytes.
        if (length == 0) {
            utf8 += replacementCharacter;
            ++at;
        } else {
            utf8 += text.substr(at, length);
            at += length;
        }
    }
    return withoutControls(utf8);
}

std::string tidyComponent(std::string_view component) {
    // Leading dashes are removed but trailing ones stay: "-rf" gives "rf", "Intro." gives "Intro",
    // and ".." gives "". The first kept byte is never "." or " ", so last can never fall before
    // first.
    const std::size_t first = component.find_first_not_of(".- ");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = component.find_last_not_of(". ");
    return std::string(component.substr(first, last + 1 - first));
}

std::string_view cutAtBoundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + unitAt(text, end);
        // For "aé" with limit 2, "a" ends at 1 and "é" would end at 3, so "a" is returned.
        if (next > limit)
            break;
        end = next;
    }
    return text.substr(0, end);
}

std::string safeFolderName(std::string_view name) {
    // Cutting may leave a trailing space or dot: tidied once more.
    return tidyComponent(cutAtBoundary(tidyComponent(name), componentLimit));
}

std::string safeFileName(std::string_view stem, std::string_view fallback,
                         std::string_view extension, std::string_view suffix) {
    std::string tidy = tidyComponent(stem);
    if (tidy.empty())
        tidy = tidyComponent(fallback);
    if (tidy.empty())
        tidy = "_";
    const std::size_t fixed = suffix.size() + extension.size();
    // An extension that leaves no room at all still gets a one-character stem.
    const std::size_t room = fixed < componentLimit ? componentLimit - fixed : 1;
    std::string shortened = tidyComponent(cutAtBoundary(tidy, room));
    // The tidied stem's first byte survives tidying, so the result is empty only when the first
    // character alone is longer than the room, for example "é" with room 1. In that case that
    // first character is kept whole.
    if (shortened.empty())
        shortened = std::string(cutAtBoundary(tidy, unitAt(tidy, 0)));
    return shortened + std::string(suffix) + std::string(extension);
}

} // namespace kestrova::naming
