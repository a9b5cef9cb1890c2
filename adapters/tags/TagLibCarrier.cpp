#include "adapters/tags/TagLibCarrier.h"

#include <memory>

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/tfilestream.h>

#include "adapters/tags/Id3v2Frames.h"
#include "adapters/tags/RiffInfo.h"
#include "adapters/tags/StreamFile.h"

namespace kestrova::tags {
namespace {

using TagLib::ByteVector;
namespace ID3v2 = TagLib::ID3v2;

// What an input holds: its ID3v2 tag, and the values of its other tags, the first first.
struct InputTags {
    std::unique_ptr<ID3v2::Tag> id3v2;
    std::vector<TagLib::PropertyMap> others;
};

std::string sizeText(unsigned long long bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

std::string tooLarge(const std::string& what, unsigned long long size) {
    return what + " (" + sizeText(size) + ") is larger than the " + sizeText(readLimit) +
           " read at most and is left out";
}

// The ID3v2 tag at the start, the APE and ID3v1 tags at the end.
void readMpeg(StreamFile& file, InputTags& tags, std::vector<std::string>& warnings) {
    const long length = file.length();
    const ByteVector head = file.readAt(0, ID3v2::Header::size());
    if (head.size() == ID3v2::Header::size() && head.startsWith(ID3v2::Header::fileIdentifier())) {
        const ID3v2::Header header(head);
        if (header.tagSize() > 0 && header.majorVersion() >= 2 && header.majorVersion() <= 4) {
            if (header.completeTagSize() > readLimit)
                warnings.push_back(tooLarge("the ID3v2 tag", header.completeTagSize()));
            else
                tags.id3v2 = parseId3v2(
                    head + file.readBlock(header.completeTagSize() - ID3v2::Header::size()),
                    warnings);
        }
    }

    long end = length;
    std::unique_ptr<TagLib::ID3v1::Tag> id3v1;
    if (length >= 128 && file.readAt(length - 128, 3) == "TAG") {
        id3v1 = std::make_unique<TagLib::ID3v1::Tag>(&file, length - 128);
        end -= 128;
    }
    const long footerSize = long(TagLib::APE::Footer::size());
    if (end >= footerSize) {
        const ByteVector footerBytes = file.readAt(end - footerSize, TagLib::APE::Footer::size());
        if (footerBytes.startsWith(TagLib::APE::Footer::fileIdentifier())) {
            const TagLib::APE::Footer footer(footerBytes);
            if (footer.completeTagSize() > readLimit)
                warnings.push_back(tooLarge("the APE tag", footer.completeTagSize()));
            else if (long(footer.tagSize()) > end)
                warnings.push_back("the APE tag declares more bytes than the file holds and is "
                                   "left out");
            else
                tags.others.push_back(TagLib::APE::Tag(&file, end - footerSize).properties());
        }
    }
    if (id3v1)
        tags.others.push_back(id3v1->properties());
}

// The tag chunks of a RIFF WAVE file, wherever they are.
void readRiff(StreamFile& file, bool rf64, InputTags& tags, std::vector<std::string>& warnings) {
    const auto length = static_cast<unsigned long long>(file.length());
    unsigned long long dataSize = 0; // an RF64 file's, from its ds64 chunk
    bool haveInfo = false;
    for (unsigned long long at = 12; at + 8 <= length;) {
        const ByteVector head = file.readAt(long(at), 8);
        const ByteVector id = head.mid(0, 4);
        for (const char c : id)
            if (c < 0x20 || c > 0x7E)
                return; // not a chunk: the rest is none of the tags' business
        unsigned long long size = head.toUInt(4, false);
        if (rf64 && id == "ds64" && size >= 24)
            dataSize = file.readAt(long(at + 16), 8).toLongLong(false);
        if (rf64 && id == "data" && size == 0xFFFFFFFF)
            size = dataSize;
        const bool id3 = id == "id3 " || id == "ID3 ";
        const bool list = id == "LIST";
        if (id3 || list) {
            const std::string name = id3 ? "the ID3v2 chunk" : "the LIST chunk";
            if (size > length - at - 8) {
                warnings.push_back(name + " declares " + std::to_string(size) +
                                   " bytes, but the file ends " + std::to_string(length - at - 8) +
                                   " bytes into it: it is left out");
                return;
            }
            if (size > readLimit) {
                warnings.push_back(tooLarge(name, size));
            } else if (id3 && !tags.id3v2) {
                tags.id3v2 = parseId3v2(file.readAt(long(at + 8), size), warnings);
            } else if (list && !haveInfo && file.readAt(long(at + 8), 4) == "INFO") {
                const ByteVector bytes = file.readAt(long(at + 8), size);
                const InfoList info = parseInfo({bytes.data(), bytes.size()});
                if (info.damage)
                    warnings.push_back(*info.damage);
                tags.others.push_back(propertiesOf(info));
                haveInfo = true;
            }
        }
        at += 8 + size + (size & 1);
    }
}

} // namespace

codec::OutputTags TagLibCarrier::read(const std::string& input, const codec::TagOptions& options,
                                      std::vector<std::string>& warnings) {
    try {
        TagLib::FileStream stream(input.c_str(), true);
        if (!stream.isOpen()) {
            warnings.push_back("the file could not be opened to read its tags; none are carried");
            return {};
        }
        StreamFile file(&stream);
        InputTags tags;
        const ByteVector riff = file.readAt(0, 12);
        const bool rf64 = riff.startsWith("RF64");
        if ((riff.startsWith("RIFF") || rf64) && riff.mid(8, 4) == "WAVE")
            readRiff(file, rf64, tags, warnings);
        else
            readMpeg(file, tags, warnings);

        if (!tags.id3v2)
            tags.id3v2 = std::make_unique<ID3v2::Tag>();
        for (const TagLib::PropertyMap& values : tags.others)
            addMissing(*tags.id3v2, values);
        dropStale(*tags.id3v2, options.dropGain);
        keepWithinLimits(*tags.id3v2, warnings);
        return {renderId3v2(*tags.id3v2), renderInfo(infoFieldsOf(*tags.id3v2))};
    } catch (const std::exception& caught) {
        // Out of memory, say: the audio is converted all the same.
        warnings.push_back(std::string("the tags could not be read (") + caught.what() +
                           "); none are carried");
        return {};
    }
}

} // namespace kestrova::tags
