#include "adapters/tags/TagLibCarrier.h"

#include <initializer_list>
#include <memory>
#include <optional>

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/mp4atom.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "adapters/tags/Id3v2Frames.h"
#include "adapters/tags/Pictures.h"
#include "adapters/tags/RiffInfo.h"
#include "adapters/tags/StreamFile.h"

namespace kestrova::tags {
namespace {

using TagLib::ByteVector;
namespace ID3v2 = TagLib::ID3v2;

// What an input holds: its ID3v2 tag, the values of its other tags (the first first), and their
// pictures (when they are asked for).
struct InputTags {
    std::unique_ptr<ID3v2::Tag> id3v2;
    std::vector<TagLib::PropertyMap> others;
    std::vector<Picture> pictures;
};

// What is read of an input: the pictures (and what their damage says) only for its output.
enum class Reading { Values, ValuesAndPictures };

std::string sizeText(unsigned long long bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

std::string tooLarge(const std::string& what, unsigned long long size) {
    return what + " (" + sizeText(size) + ") is larger than the " + sizeText(readLimit) +
           " read at most and is left out";
}

// The ID3v2 tag at the start of the file, if it has one; answers where what follows it begins.
long readLeadingId3v2(StreamFile& file, InputTags& tags, std::vector<std::string>& warnings) {
    const ByteVector head = file.readAt(0, ID3v2::Header::size());
    if (head.size() != ID3v2::Header::size() || !head.startsWith(ID3v2::Header::fileIdentifier()))
        return 0;
    const ID3v2::Header header(head);
    if (header.tagSize() == 0 || header.majorVersion() < 2 || header.majorVersion() > 4)
        return 0;
    if (header.completeTagSize() > readLimit)
        warnings.push_back(tooLarge("the ID3v2 tag", header.completeTagSize()));
    else
        tags.id3v2 = parseId3v2(
            head + file.readBlock(header.completeTagSize() - ID3v2::Header::size()), warnings);
    return long(header.completeTagSize());
}

// The APE and ID3v1 tags at the end of the file, the APE tag's values first.
void readTrailingTags(StreamFile& file, InputTags& tags, std::vector<std::string>& warnings) {
    const long length = file.length();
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

// Files of chunks: RIFF WAVE (and RF64), and AIFF (or AIFF-C), whose sizes are big-endian.
enum class Form { Wave, Rf64, Aiff };

// The tag chunks of a WAVE or AIFF file, wherever they are: the ID3v2 tag ("id3 " or "ID3 ") and,
// in a WAVE file, the INFO list.
void readChunks(StreamFile& file, Form form, InputTags& tags, std::vector<std::string>& warnings) {
    const bool rf64 = form == Form::Rf64;
    const auto length = static_cast<unsigned long long>(file.length());
    unsigned long long dataSize = 0; // an RF64 file's, from its ds64 chunk
    bool haveInfo = false;
    for (unsigned long long at = 12; at + 8 <= length;) {
        const ByteVector head = file.readAt(long(at), 8);
        const ByteVector id = head.mid(0, 4);
        for (const char c : id)
            if (c < 0x20 || c > 0x7E)
                return; // not a chunk: the rest is none of the tags' business
        unsigned long long size = head.toUInt(4, form == Form::Aiff);
        if (rf64 && id == "ds64" && size >= 24)
            dataSize = file.readAt(long(at + 16), 8).toLongLong(false);
        if (rf64 && id == "data" && size == 0xFFFFFFFF)
            size = dataSize;
        const bool id3 = id == "id3 " || id == "ID3 ";
        const bool list = form != Form::Aiff && id == "LIST";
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

// The number under `number` with the total under the first of `totals` that has one ("3" and
// "12"), as one value ("3/12"); the totals go.
void withTotal(TagLib::PropertyMap& values, const char* number,
               std::initializer_list<const char*> totals) {
    if (!values.contains(number) || values[number].isEmpty())
        return;
    TagLib::String total;
    for (const char* name : totals) {
        if (!values.contains(name))
            continue;
        if (total.isEmpty() && !values[name].isEmpty())
            total = values[name].front();
        values.erase(name);
    }
    TagLib::StringList numbers = values[number];
    if (!total.isEmpty() && numbers.front().find("/") < 0) {
        numbers[0] = numbers.front() + "/" + total;
        values.replace(number, numbers);
    }
}

// The values under `from` under `to` instead.
void rename(TagLib::PropertyMap& values, const char* from, const char* to) {
    if (!values.contains(from))
        return;
    const TagLib::StringList moved = values[from];
    values.erase(from);
    values.insert(to, moved);
}

// A Vorbis comment's values under the names ID3v2's mapping takes: a track or disc number with
// its total in a field of its own ("3" and TRACKTOTAL "12") as ID3v2 holds it ("3/12"), and the
// input's encoder (ENCODER) as what it is, ID3v2's TSSE, which dropStale leaves out.
TagLib::PropertyMap xiphValues(TagLib::PropertyMap values) {
    withTotal(values, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"});
    withTotal(values, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"});
    rename(values, "ENCODER", "ENCODING");
    return values;
}

// A FLAC file has a few metadata blocks (a few dozen with many pictures); a file of more than
// this many is read no further, so that millions of empty blocks cost no time.
constexpr std::size_t flacBlockLimit = 10000;

// The metadata blocks of the FLAC stream at `start` ("fLaC"): its Vorbis comment (the first one,
// as TagLib takes) and its pictures. The other blocks (the stream's information, its seek table,
// padding) are passed over unread.
void readFlac(StreamFile& file, long start, Reading reading, InputTags& tags,
              std::vector<std::string>& warnings) {
    const bool pictures = reading == Reading::ValuesAndPictures;
    const auto length = static_cast<unsigned long long>(file.length());
    unsigned long long at = static_cast<unsigned long long>(start) + 4;
    bool haveComment = false;
    for (std::size_t blocks = 0;; ++blocks) {
        if (blocks == flacBlockLimit) {
            warnings.push_back("the FLAC file has more than " + std::to_string(flacBlockLimit) +
                               " metadata blocks: those after them are left out");
            return;
        }
        const ByteVector head = file.readAt(long(at), 4);
        if (head.size() != 4) {
            warnings.push_back("the FLAC file ends inside its metadata: the blocks from there on "
                               "are left out");
            return;
        }
        const int type = head[0] & 0x7F;
        const bool last = (head[0] & 0x80) != 0;
        const unsigned long long size = head.toUInt(1, 3, true);
        if (size > length - at - 4) {
            warnings.push_back("a FLAC metadata block declares " + std::to_string(size) +
                               " bytes, but the file ends " + std::to_string(length - at - 4) +
                               " bytes into it: it and the blocks after it are left out");
            return;
        }
        if (type == 4 && !haveComment) { // VORBIS_COMMENT
            const ByteVector comment = file.readAt(long(at + 4), size);
            tags.others.push_back(xiphValues(TagLib::Ogg::XiphComment(comment).properties()));
            if (pictures)
                addXiphPictures(comment, tags.pictures, warnings);
            haveComment = true;
        } else if (type == 6 && pictures) { // PICTURE
            if (Picture picture = pictureOfBlock(file.readAt(long(at + 4), size),
                                                 "a FLAC picture block", warnings))
                tags.pictures.push_back(std::move(picture));
        }
        at += 4 + size;
        if (last)
            return;
    }
}

// An Ogg file's comment header spans a few pages (a thousand at most, of the largest pages, for
// one of readLimit); the pages of other streams may lie between them. A file whose comment header
// has not ended after this many pages is read no further.
constexpr std::size_t oggPageLimit = 100000;

// The size of an Ogg file's comment header, the second packet of its first stream, added up from
// the pages' headers alone, up to a little past readLimit; or why it cannot be told.
struct PacketSize {
    unsigned long long size = 0;
    std::optional<std::string> damage;
};

PacketSize commentHeaderSize(StreamFile& file) {
    const auto length = static_cast<unsigned long long>(file.length());
    std::optional<ByteVector> serial;
    unsigned packet = 0;
    unsigned long long size = 0;
    unsigned long long at = 0;
    for (std::size_t pages = 0; pages < oggPageLimit && at + 27 <= length; ++pages) {
        // "OggS", version, flags, position (8), stream serial number (4), page number (4),
        // checksum (4), the number of segments, then each segment's size.
        const ByteVector head = file.readAt(long(at), 27);
        if (!head.startsWith("OggS"))
            break;
        const auto count = static_cast<unsigned char>(head[26]);
        const ByteVector lacing = file.readAt(long(at + 27), count);
        if (lacing.size() != count)
            break;
        if (!serial)
            serial = head.mid(14, 4);
        const bool ours = head.mid(14, 4) == *serial;
        unsigned long long body = 0;
        for (const char c : lacing) {
            const auto segment = static_cast<unsigned char>(c);
            body += segment;
            if (!ours)
                continue;
            if (packet == 1)
                size += segment;
            if (segment < 255 && packet++ == 1) // a packet ends in a segment of less than 255
                return {size, std::nullopt};
        }
        if (size > readLimit)
            return {size, std::nullopt};
        at += 27 + count + body;
    }
    return {size, "the Ogg file's comment header is cut short or damaged: its tags are left out"};
}

// The Vorbis comment of an Ogg Vorbis, Opus or Ogg FLAC file, and its pictures; other streams
// (Speex, Theora...) carry no tags here.
void readOgg(TagLib::IOStream& stream, StreamFile& file, Reading reading, InputTags& tags,
             std::vector<std::string>& warnings) {
    // The first packet, at the start of the first page, tells the codec.
    const ByteVector page = file.readAt(0, 27);
    if (page.size() != 27)
        return;
    const ByteVector first = file.readAt(27 + static_cast<unsigned char>(page[26]), 8);
    const bool vorbis = first.startsWith("\x01vorbis");
    const bool opus = first.startsWith("OpusHead");
    const bool flac = first.startsWith(ByteVector(1, '\x7F') + ByteVector("FLAC"));
    if (!vorbis && !opus && !flac)
        return;

    const PacketSize header = commentHeaderSize(file);
    if (header.damage) {
        warnings.push_back(*header.damage);
        return;
    }
    if (header.size > readLimit) {
        warnings.push_back(tooLarge("the Ogg file's comment header", header.size));
        return;
    }
    // TagLib's reading of the file, without its audio's properties.
    std::unique_ptr<TagLib::Ogg::File> ogg;
    TagLib::Ogg::XiphComment* comment = nullptr;
    unsigned skip = 0; // before the comment, in its packet
    if (vorbis) {
        auto read = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
        comment = read->tag();
        ogg = std::move(read);
        skip = 7; // "\x03vorbis"
    } else if (opus) {
        auto read = std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
        comment = read->tag();
        ogg = std::move(read);
        skip = 8; // "OpusTags"
    } else {
        auto read = std::make_unique<TagLib::Ogg::FLAC::File>(&stream, false);
        comment = read->tag();
        ogg = std::move(read);
        skip = 4; // the metadata block's header
    }
    if (!ogg->isValid() || !comment) {
        warnings.push_back("the Ogg file's comment header is damaged: its tags are left out");
        return;
    }
    tags.others.push_back(xiphValues(comment->properties()));
    if (reading != Reading::ValuesAndPictures)
        return;
    // The pictures from the comment's own bytes: TagLib's reading drops a damaged one unsaid. An
    // Ogg FLAC stream's comment is its second packet too, a VORBIS_COMMENT block.
    const ByteVector packet = ogg->packet(1);
    if (flac && (packet.isEmpty() || (packet[0] & 0x7F) != 4))
        return;
    addXiphPictures(packet.mid(skip), tags.pictures, warnings);
}

// How many of the covers in an MP4 file's covr item are whole, from the headers of its "data"
// atoms: TagLib reads a cover that declares more bytes than the item holds as the bytes there
// are, and goes on after an atom too short to be one, without a word.
std::size_t wholeCovers(StreamFile& file, std::vector<std::string>& warnings) {
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom* items = atoms.find("moov", "udta", "meta", "ilst");
    const TagLib::MP4::Atom* covr = items ? items->find("covr") : nullptr;
    if (!covr)
        return 0;
    if (static_cast<unsigned long long>(covr->length) > readLimit) {
        warnings.push_back(tooLarge("the MP4 file's covers", covr->length));
        return 0;
    }
    const long end = covr->offset + covr->length;
    std::size_t whole = 0;
    for (long at = covr->offset + 8; at < end;) {
        // Its size, "data", its type, its locale, then the picture.
        const ByteVector head = file.readAt(at, 12);
        const unsigned long long size = head.size() == 12 ? head.toUInt(0U, true) : 0;
        if (size < 16 || head.mid(4, 4) != "data") {
            warnings.push_back("the MP4 file's covers are damaged after the first " +
                               std::to_string(whole) + ": the rest are left out");
            return whole;
        }
        if (size > static_cast<unsigned long long>(end - at)) {
            warnings.push_back("an MP4 cover declares " + std::to_string(size) +
                               " bytes, but the covers end " + std::to_string(end - at) +
                               " bytes into it: it is left out");
            return whole;
        }
        const unsigned type = head.toUInt(8U, true);
        using TagLib::MP4::CoverArt;
        if (type == CoverArt::JPEG || type == CoverArt::PNG || type == CoverArt::BMP ||
            type == CoverArt::GIF || type == CoverArt::Unknown)
            ++whole; // what TagLib takes for a picture; it passes over other types
        at += long(size);
    }
    return whole;
}

// The items of an MP4 file's tag (ilst) by TagLib's property names, and its covers.
void readMp4(TagLib::IOStream& stream, StreamFile& file, Reading reading, InputTags& tags,
             std::vector<std::string>& warnings) {
    TagLib::MP4::File mp4(&stream, false);
    if (!mp4.isValid()) {
        warnings.push_back("the MP4 file's atoms are damaged: its tags are left out");
        return;
    }
    const TagLib::MP4::Tag* tag = mp4.tag();
    if (!tag)
        return;
    TagLib::PropertyMap values = tag->properties();
    // TagLib 1.13 names the encoding tool (\251too) as ENCODEDBY, the person who encoded; it is
    // ID3v2's TSSE, which dropStale leaves out.
    if (tag->contains("\251too") && !tag->contains("\251enc"))
        rename(values, "ENCODEDBY", "ENCODING");
    tags.others.push_back(values);
    if (reading != Reading::ValuesAndPictures || !tag->contains("covr"))
        return;
    const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
    std::size_t left = wholeCovers(file, warnings);
    for (const TagLib::MP4::CoverArt& cover : covers) {
        if (left-- == 0)
            break;
        tags.pictures.push_back(
            pictureOfImage(cover.data(), ID3v2::AttachedPictureFrame::FrontCover));
    }
}

// The tags of the input, by its kind, told by its content; nothing when it cannot be opened.
std::optional<InputTags> readInput(const std::string& input, Reading reading,
                                   std::vector<std::string>& warnings) {
    TagLib::FileStream stream(input.c_str(), true);
    if (!stream.isOpen())
        return std::nullopt;
    StreamFile file(&stream);
    InputTags tags;
    const ByteVector head = file.readAt(0, 12);
    const ByteVector form = head.mid(8, 4);
    if (head.startsWith("RIFF") && form == "WAVE")
        readChunks(file, Form::Wave, tags, warnings);
    else if (head.startsWith("RF64") && form == "WAVE")
        readChunks(file, Form::Rf64, tags, warnings);
    else if (head.startsWith("FORM") && (form == "AIFF" || form == "AIFC"))
        readChunks(file, Form::Aiff, tags, warnings);
    else if (head.startsWith("OggS"))
        readOgg(stream, file, reading, tags, warnings);
    else if (head.mid(4, 4) == "ftyp")
        readMp4(stream, file, reading, tags, warnings);
    else {
        // MPEG audio, FLAC (whose stream may follow an ID3v2 tag) and anything else.
        const long after = readLeadingId3v2(file, tags, warnings);
        if (file.readAt(after, 4) == "fLaC")
            readFlac(file, after, reading, tags, warnings);
        readTrailingTags(file, tags, warnings);
    }
    return tags;
}

// One tag of every value the input's tags hold: the ID3v2 tag's own, then those it lacks from
// the others, in their order.
ID3v2::Tag& merged(InputTags& tags) {
    if (!tags.id3v2)
        tags.id3v2 = std::make_unique<ID3v2::Tag>();
    for (const TagLib::PropertyMap& values : tags.others)
        addMissing(*tags.id3v2, values);
    return *tags.id3v2;
}

} // namespace

codec::OutputTags TagLibCarrier::read(const std::string& input, const codec::TagOptions& options,
                                      std::vector<std::string>& warnings) {
    try {
        std::optional<InputTags> tags = readInput(input, Reading::ValuesAndPictures, warnings);
        if (!tags) {
            warnings.push_back("the file could not be opened to read its tags; none are carried");
            return {};
        }
        ID3v2::Tag& tag = merged(*tags);
        addMissingPictures(tag, tags->pictures);
        dropStale(tag, options.dropGain);
        keepWithinLimits(tag, warnings);
        return {renderId3v2(tag), renderInfo(infoFieldsOf(tag))};
    } catch (const std::exception& caught) {
        // Out of memory, say: the audio is converted all the same.
        warnings.push_back(std::string("the tags could not be read (") + caught.what() +
                           "); none are carried");
        return {};
    }
}

codec::TagFields TagLibCarrier::fields(const std::string& input,
                                       std::vector<std::string>& warnings) {
    try {
        std::optional<InputTags> tags = readInput(input, Reading::Values, warnings);
        if (!tags) {
            warnings.push_back("the file could not be opened to read its tags");
            return {};
        }
        return tagFieldsOf(merged(*tags), warnings);
    } catch (const std::exception& caught) {
        warnings.push_back(std::string("the tags could not be read (") + caught.what() + ")");
        return {};
    }
}

} // namespace kestrova::tags
