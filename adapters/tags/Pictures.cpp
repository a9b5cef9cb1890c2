#include "adapters/tags/Pictures.h"

#include <cctype>
#include <optional>
#include <set>

#include <taglib/flacpicture.h>

namespace kestrova::tags {
namespace {

using TagLib::ByteVector;
using TagLib::String;
using APIC = TagLib::ID3v2::AttachedPictureFrame;

std::string bytesText(unsigned long long bytes) {
    if (bytes < (1u << 20))
        return std::to_string(bytes) + " bytes";
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// The big-endian length at `offset`, when the block holds it.
std::optional<unsigned long long> lengthAt(const ByteVector& block, unsigned long long offset) {
    if (offset + 4 > block.size())
        return std::nullopt;
    return block.toUInt(static_cast<unsigned>(offset), true);
}

String mimeOf(const ByteVector& image) {
    if (image.startsWith("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (image.startsWith("\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (image.startsWith("GIF8"))
        return "image/gif";
    if (image.startsWith("BM"))
        return "image/bmp";
    return "image/";
}

// The field at `at`, of `length` bytes, is `key` (in any letter case) with its value.
bool isField(const ByteVector& comment, unsigned long long at, unsigned long long length,
             const std::string& key) {
    if (length <= key.size() || comment[static_cast<int>(at + key.size())] != '=')
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(comment[static_cast<int>(at + i)]);
        if (std::toupper(c) != key[i])
            return false;
    }
    return true;
}

} // namespace

Picture pictureOfBlock(const ByteVector& block, const std::string& what,
                       std::vector<std::string>& warnings) {
    const auto leftOut = [&](const std::string& why) {
        warnings.push_back(what + " " + why + ": it is left out");
        return Picture();
    };
    const unsigned long long size = block.size();
    const auto cutShort = [&] {
        return leftOut("ends inside its fields (" + bytesText(size) + ")");
    };
    // The picture type, then three lengths, each with the bytes it declares: the MIME type, the
    // description and (after the width, height, depth and colours) the picture.
    unsigned long long at = 4;
    const auto mime = lengthAt(block, at);
    if (!mime)
        return cutShort();
    at += 4;
    if (*mime > size - at)
        return leftOut("declares a MIME type of " + bytesText(*mime) + ", but holds " +
                       bytesText(size - at));
    at += *mime;
    const auto description = lengthAt(block, at);
    if (!description)
        return cutShort();
    at += 4;
    if (*description > size - at)
        return leftOut("declares a description of " + bytesText(*description) + ", but holds " +
                       bytesText(size - at));
    at += *description + 16;
    const auto picture = lengthAt(block, at);
    if (!picture)
        return cutShort();
    at += 4;
    if (*picture > size - at)
        return leftOut("declares " + bytesText(*picture) + " of picture, but holds " +
                       bytesText(size - at));

    // Whole: TagLib's reading of it takes each field as declared.
    TagLib::FLAC::Picture parsed;
    if (!parsed.parse(block))
        return leftOut("is damaged");
    auto frame = std::make_unique<APIC>();
    frame->setTextEncoding(String::UTF8);
    frame->setMimeType(parsed.mimeType());
    frame->setDescription(parsed.description());
    // FLAC's picture types are ID3v2's; one past them is "other".
    const auto type = static_cast<unsigned>(parsed.type());
    frame->setType(type <= APIC::PublisherLogo ? APIC::Type(type) : APIC::Other);
    frame->setPicture(parsed.data());
    return frame;
}

Picture pictureOfImage(const ByteVector& image, APIC::Type type) {
    auto frame = std::make_unique<APIC>();
    frame->setTextEncoding(String::UTF8);
    frame->setMimeType(mimeOf(image));
    frame->setType(type);
    frame->setPicture(image);
    return frame;
}

void addXiphPictures(const ByteVector& comment, std::vector<Picture>& pictures,
                     std::vector<std::string>& warnings) {
    // The vendor's length and the vendor, the number of fields, then each field's length and
    // the field ("KEY=value"), the lengths in little-endian order.
    const unsigned long long size = comment.size();
    if (size < 8)
        return;
    unsigned long long at = 4 + static_cast<unsigned long long>(comment.toUInt(0, false));
    if (at + 4 > size)
        return;
    const unsigned long long count = comment.toUInt(static_cast<unsigned>(at), false);
    at += 4;
    for (unsigned long long i = 0; i < count && at + 4 <= size; ++i) {
        const unsigned long long length = comment.toUInt(static_cast<unsigned>(at), false);
        at += 4;
        if (length > size - at)
            return; // TagLib's reading of the values stops here too
        for (const std::string key : {"METADATA_BLOCK_PICTURE", "COVERART"}) {
            if (!isField(comment, at, length, key))
                continue;
            const ByteVector decoded =
                ByteVector::fromBase64(comment.mid(static_cast<unsigned>(at + key.size() + 1),
                                                   static_cast<unsigned>(length - key.size() - 1)));
            if (decoded.isEmpty())
                warnings.push_back("a " + key +
                                   " value of the Vorbis comment is no base64 "
                                   "picture: it is left out");
            else if (key == "COVERART")
                pictures.push_back(pictureOfImage(decoded, APIC::Other));
            else if (Picture picture = pictureOfBlock(decoded,
                                                      "a METADATA_BLOCK_PICTURE picture "
                                                      "block",
                                                      warnings))
                pictures.push_back(std::move(picture));
        }
        at += length;
    }
}

void addMissingPictures(TagLib::ID3v2::Tag& tag, std::vector<Picture>& pictures) {
    std::set<unsigned> had;
    for (const TagLib::ID3v2::Frame* frame : tag.frameList("APIC"))
        if (const auto* picture = dynamic_cast<const APIC*>(frame))
            had.insert(static_cast<unsigned>(picture->type()));
    for (Picture& picture : pictures)
        if (picture && !had.count(static_cast<unsigned>(picture->type())))
            tag.addFrame(picture.release());
    pictures.clear();
}

} // namespace kestrova::tags
