#include "adapters/tags/RiffInfo.h"

#include "common/TextConversions.h"

namespace kestrova::tags {
namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

bool isFieldId(std::string_view id) {
    for (const char c : id)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

} // namespace

std::string utf8OrLatin1(std::string_view text) {
    if (text::isUtf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

InfoList parseInfo(std::string_view list) {
    InfoList info;
    if (list.substr(0, 4) != "INFO")
        return info;
    std::size_t at = 4;
    while (list.size() - at >= 8) {
        const std::string_view id = list.substr(at, 4);
        const std::uint32_t size = le32(list, at + 4);
        if (!isFieldId(id) || size > list.size() - at - 8) {
            info.damage = "the INFO list is damaged at its field '" + utf8OrLatin1(id) +
                          "' (it declares " + std::to_string(size) + " bytes, " +
                          std::to_string(list.size() - at - 8) +
                          " are left): that field and those after it are left out";
            break;
        }
        std::string_view text = list.substr(at + 8, size);
        text = text.substr(0, text.find('\0'));
        if (!text.empty())
            info.fields.push_back({std::string(id), utf8OrLatin1(text)});
        at += 8 + size + (size & 1);
    }
    return info;
}

std::vector<std::uint8_t> renderInfo(const std::vector<InfoField>& fields) {
    std::vector<std::uint8_t> list{'I', 'N', 'F', 'O'};
    for (const InfoField& field : fields) {
        if (field.text.empty())
            continue;
        list.insert(list.end(), field.id.begin(), field.id.end());
        const auto size = static_cast<std::uint32_t>(field.text.size() + 1);
        for (int i = 0; i < 4; ++i)
            list.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        list.insert(list.end(), field.text.begin(), field.text.end());
        list.push_back(0);
        if (size % 2)
            list.push_back(0);
    }
    if (list.size() == 4)
        return {};
    return list;
}

} // namespace kestrova::tags
