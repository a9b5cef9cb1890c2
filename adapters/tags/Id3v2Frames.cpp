#include "adapters/tags/Id3v2Frames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>

#include "adapters/tags/StreamFile.h"

namespace kestrova::tags {
namespace {

using TagLib::ByteVector;
using TagLib::String;
namespace ID3v2 = TagLib::ID3v2;

// The tag's frames as plain pointers, to go through while the tag changes. (A copy of TagLib's
// own list would share its deleting of the frames.)
std::vector<ID3v2::Frame*> framesOf(const ID3v2::Tag& tag) {
    const ID3v2::FrameList& list = tag.frameList();
    return {list.begin(), list.end()};
}

bool isFrameIdLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isFrameId(const ByteVector& id) {
    return id.size() == 4 && std::all_of(id.begin(), id.end(), isFrameIdLetter);
}

// A frame's header as TagLib reads it (ID3v2::Frame::Header, which TagLib keeps to itself).
struct FrameHead {
    ByteVector id;
    unsigned size = 0;         // of the frame's data
    bool lengthPrefix = false; // the data begins with its decoded length (ID3v2.4)
    unsigned headerSize = 10;
};

FrameHead frameHeadAt(const ByteVector& data, unsigned major) {
    FrameHead head;
    if (major < 3) {
        head.id = data.mid(0, 3);
        head.size = data.mid(3, 3).toUInt();
        head.headerSize = 6;
        return head;
    }
    head.id = data.mid(0, 4);
    if (major == 3) {
        head.size = data.toUInt(4U, true);
        return head;
    }
    head.size = ID3v2::SynchData::toUInt(data.mid(4, 4));
    // iTunes writes ID3v2.4 frames with ID3v2.3 sizes; TagLib takes the size after which the
    // next frame begins.
    if (head.size > 127 && !isFrameId(data.mid(head.size + 10, 4))) {
        const unsigned plain = data.toUInt(4U, true);
        if (isFrameId(data.mid(plain + 10, 4)))
            head.size = plain;
    }
    head.lengthPrefix = data.size() > 9 && (data[9] & 0x01) != 0;
    return head;
}

// ID3v2.3 frames that ID3v2.4 has no place for and that are more than a date in pieces
// (volume adjustment, equalisation). TagLib reads them but would not write them again; they
// are kept as they are, so the output's tag still has every frame of the input's.
void keepOldFrames(ID3v2::Tag& tag) {
    const std::vector<ID3v2::Frame*> frames = framesOf(tag);
    for (ID3v2::Frame* frame : frames) {
        const auto* unknown = dynamic_cast<ID3v2::UnknownFrame*>(frame);
        if (!unknown || (frame->frameID() != "RVAD" && frame->frameID() != "EQUA"))
            continue;
        const ByteVector body = unknown->data();
        const ByteVector bytes =
            frame->frameID() + ID3v2::SynchData::fromUInt(body.size()) + ByteVector(2, '\0') + body;
        tag.removeFrame(frame);
        tag.addFrame(new ID3v2::UnknownFrame(bytes));
    }
}

std::string utf8(const String& text) {
    return text.to8Bit(true);
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string megabytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// The description of a TXXX or COMM frame, in capitals; empty for other frames.
std::string descriptionOf(const ID3v2::Frame& frame) {
    if (const auto* text = dynamic_cast<const ID3v2::UserTextIdentificationFrame*>(&frame))
        return upper(utf8(text->description()));
    if (const auto* comment = dynamic_cast<const ID3v2::CommentsFrame*>(&frame))
        return upper(utf8(comment->description()));
    return {};
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool describesTheEncodedStream(const ID3v2::Frame& frame) {
    const ByteVector id = frame.frameID();
    return id == "MLLT" || id == "SEEK" || id == "ASPI" || id == "TSSE" ||
           descriptionOf(frame) == "ITUNSMPB";
}

bool isGain(const ID3v2::Frame& frame) {
    const ByteVector id = frame.frameID();
    if (id == "RVA2" || id == "RVAD" || id == "RGAD")
        return true;
    const std::string description = descriptionOf(frame);
    return startsWith(description, "REPLAYGAIN_") || startsWith(description, "MP3GAIN_") ||
           startsWith(description, "R128_") || description == "ITUNNORM";
}

std::string nameOf(const ID3v2::Frame& frame, std::size_t size) {
    if (const auto* picture = dynamic_cast<const ID3v2::AttachedPictureFrame*>(&frame)) {
        using Picture = ID3v2::AttachedPictureFrame;
        const char* kind = picture->type() == Picture::FrontCover  ? "front cover picture"
                           : picture->type() == Picture::BackCover ? "back cover picture"
                                                                   : "picture";
        return std::string("the ") + kind + " (" + utf8(picture->mimeType()) + ", " +
               megabytes(size) + ")";
    }
    return "the frame " + std::string(frame.frameID().data(), frame.frameID().size()) + " (" +
           megabytes(size) + ")";
}

// INFO fields and TagLib's names for their values; the first of a name is the one written.
constexpr std::array<std::pair<const char*, const char*>, 9> infoNames{{
    {"INAM", "TITLE"},
    {"IART", "ARTIST"},
    {"IPRD", "ALBUM"},
    {"IPRT", "TRACKNUMBER"},
    {"ITRK", "TRACKNUMBER"},
    {"ICRD", "DATE"},
    {"IGNR", "GENRE"},
    {"ICMT", "COMMENT"},
    {"ICOP", "COPYRIGHT"},
}};

// The fields of a name and TagLib's names for their values.
using Field = std::string codec::TagFields::*;
constexpr std::array<std::pair<const char*, Field>, 8> fieldNames{{
    {"ARTIST", &codec::TagFields::artist},
    {"ALBUMARTIST", &codec::TagFields::albumArtist},
    {"ALBUM", &codec::TagFields::album},
    {"TITLE", &codec::TagFields::title},
    {"TRACKNUMBER", &codec::TagFields::track},
    {"DISCNUMBER", &codec::TagFields::disc},
    {"DATE", &codec::TagFields::year},
    {"GENRE", &codec::TagFields::genre},
}};

// Only text frames give a field: a TXXX frame may too, by its description.
bool givesAField(const ID3v2::Frame& frame) {
    TagLib::PropertyMap properties;
    if (const auto* user = dynamic_cast<const ID3v2::UserTextIdentificationFrame*>(&frame))
        properties = user->asProperties();
    else if (const auto* text = dynamic_cast<const ID3v2::TextIdentificationFrame*>(&frame))
        properties = text->asProperties();
    return std::any_of(fieldNames.begin(), fieldNames.end(),
                       [&](const auto& field) { return properties.contains(field.first); });
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The year of a date that begins with one ("2019-04-02", "2019-04-02T10:00:00Z", "2019"); any
// other text as it is.
std::string yearOf(const std::string& date) {
    const bool year = date.size() >= 4 && std::all_of(date.begin(), date.begin() + 4, isDigit) &&
                      (date.size() == 4 || !isDigit(date[4]));
    return year ? date.substr(0, 4) : date;
}

} // namespace

TagWalk walkId3v2(const ByteVector& bytes) {
    TagWalk walk;
    const ID3v2::Header header(bytes.mid(0, ID3v2::Header::size()));
    const unsigned major = header.majorVersion();
    const unsigned declared = header.tagSize();
    if (bytes.size() < ID3v2::Header::size() + declared)
        walk.damage = "the ID3v2 tag declares " + std::to_string(declared) +
                      " bytes, but the file ends " +
                      std::to_string(bytes.size() - ID3v2::Header::size()) +
                      " bytes into it: the frames from there on are left out";
    ByteVector data = bytes.mid(ID3v2::Header::size(), declared);
    // The same steps as TagLib's reading (ID3v2::Tag::parse), frame by frame.
    if (header.unsynchronisation() && major <= 3)
        data = ID3v2::SynchData::decode(data);
    unsigned at = 0;
    if (header.extendedHeader()) {
        ID3v2::ExtendedHeader extended;
        extended.setData(data);
        if (extended.size() <= data.size())
            at = extended.size();
    }
    unsigned end = data.size();
    if (header.footerPresent() && end >= ID3v2::Header::size())
        end -= ID3v2::Header::size();
    while (at + ID3v2::Header::size() < end) {
        if (data[int(at)] == 0)
            return walk; // the padding
        const FrameHead frame = frameHeadAt(data.mid(at), major);
        bool valid = frame.id.size() == (major < 3 ? 3u : 4u) &&
                     frame.size > (frame.lengthPrefix ? 4u : 0u) && frame.size <= data.size() - at;
        for (unsigned i = 0; i < frame.id.size(); ++i) {
            // iTunes writes ID3v2.2 frames into ID3v2.3 tags with a NUL as the fourth letter.
            const bool itunes = major == 3 && i == 3 && frame.id[int(i)] == '\0';
            if (!isFrameIdLetter(frame.id[int(i)]) && !itunes)
                valid = false;
        }
        if (!valid) {
            if (walk.damage)
                return walk; // the tag is cut short: that says it
            std::string name;
            for (const char c : frame.id)
                name += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
            const unsigned left = data.size() - at;
            walk.damage = "the ID3v2 tag is damaged at its frame '" + name + "' (it declares " +
                          std::to_string(frame.size) + " bytes, " +
                          std::to_string(left - std::min(frame.headerSize, left)) +
                          " are left): that frame and those after it are left out";
            return walk;
        }
        ++walk.frames;
        at += frame.size + frame.headerSize;
    }
    return walk;
}

std::unique_ptr<ID3v2::Tag> parseId3v2(const ByteVector& bytes,
                                       std::vector<std::string>& warnings) {
    const ID3v2::Header header(bytes.mid(0, ID3v2::Header::size()));
    if (!bytes.startsWith(ID3v2::Header::fileIdentifier()) || header.majorVersion() < 2 ||
        header.majorVersion() > 4) {
        warnings.push_back("what should be an ID3v2 tag is none; it is left out");
        return std::make_unique<ID3v2::Tag>();
    }
    TagWalk walk = walkId3v2(bytes);
    if (walk.frames > frameCountLimit) {
        warnings.push_back("the ID3v2 tag holds more than the " + std::to_string(frameCountLimit) +
                           " frames read at most (" + std::to_string(walk.frames) +
                           ") and is left out");
        return std::make_unique<ID3v2::Tag>();
    }
    if (walk.damage)
        warnings.push_back(std::move(*walk.damage));
    TagLib::ByteVectorStream stream(bytes);
    StreamFile file(&stream);
    ID3v2::Tag read(&file, 0);
    // Moved into a tag of no file: it outlives the stream, and renders as a new tag does.
    auto tag = std::make_unique<ID3v2::Tag>();
    const std::vector<ID3v2::Frame*> frames = framesOf(read);
    for (ID3v2::Frame* frame : frames) {
        read.removeFrame(frame, false);
        tag->addFrame(frame);
    }
    keepOldFrames(*tag);
    return tag;
}

void addMissing(ID3v2::Tag& tag, const TagLib::PropertyMap& from) {
    const TagLib::PropertyMap have = tag.properties();
    for (const auto& [key, values] : from) {
        if (values.isEmpty() || have.contains(key))
            continue;
        if (ID3v2::Frame* frame = ID3v2::Frame::createTextualFrame(key, values))
            tag.addFrame(frame);
    }
}

void dropStale(ID3v2::Tag& tag, bool dropGain) {
    const std::vector<ID3v2::Frame*> frames = framesOf(tag);
    for (ID3v2::Frame* frame : frames) {
        if (describesTheEncodedStream(*frame) || (dropGain && isGain(*frame)))
            tag.removeFrame(frame);
    }
}

void keepWithinLimits(ID3v2::Tag& tag, std::vector<std::string>& warnings) {
    std::size_t total = ID3v2::Header::size();
    const std::vector<ID3v2::Frame*> frames = framesOf(tag);
    for (ID3v2::Frame* frame : frames) {
        const std::size_t size = frame->render().size();
        if (size > frameLimit) {
            warnings.push_back(nameOf(*frame, size) + " is larger than " + megabytes(frameLimit) +
                               " and is left out");
            tag.removeFrame(frame);
        } else if (total + size > tagLimit) {
            warnings.push_back(nameOf(*frame, size) + " would make the tags larger than " +
                               megabytes(tagLimit) + " and is left out");
            tag.removeFrame(frame);
        } else {
            total += size;
        }
    }
}

std::vector<std::uint8_t> renderId3v2(const ID3v2::Tag& tag) {
    const ByteVector rendered = tag.render(ID3v2::v4);
    // TagLib leaves out frames it cannot write (ID3v2.2 frames without an ID3v2.4 name, frames
    // marked to go when the tag changes): a tag with nothing but padding is no tag.
    if (rendered.size() <= ID3v2::Header::size() || rendered[int(ID3v2::Header::size())] == 0)
        return {};
    std::vector<std::uint8_t> bytes(rendered.begin(), rendered.end());
    // More padding, up to a multiple of four, with the tag's size to match.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    const ByteVector size =
        ID3v2::SynchData::fromUInt(static_cast<unsigned>(bytes.size() - ID3v2::Header::size()));
    std::copy(size.begin(), size.end(), bytes.begin() + 6);
    return bytes;
}

std::vector<InfoField> infoFieldsOf(const ID3v2::Tag& tag) {
    const TagLib::PropertyMap properties = tag.properties();
    std::vector<InfoField> fields;
    std::vector<std::string> written;
    for (const auto& [id, name] : infoNames) {
        if (std::find(written.begin(), written.end(), name) != written.end())
            continue;
        written.emplace_back(name);
        const auto found = properties.find(name);
        if (found != properties.end() && !found->second.isEmpty())
            fields.push_back({id, utf8(found->second.toString("; "))});
    }
    return fields;
}

TagLib::PropertyMap propertiesOf(const InfoList& info) {
    TagLib::PropertyMap properties;
    for (const InfoField& field : info.fields) {
        for (const auto& [id, name] : infoNames) {
            if (field.id == id && !properties.contains(name))
                properties.insert(name, TagLib::StringList(String(field.text, String::UTF8)));
        }
    }
    return properties;
}

codec::TagFields tagFieldsOf(ID3v2::Tag& tag, std::vector<std::string>& warnings) {
    for (ID3v2::Frame* frame : framesOf(tag))
        if (!givesAField(*frame))
            tag.removeFrame(frame);
    keepWithinLimits(tag, warnings);
    const TagLib::PropertyMap properties = tag.properties();
    codec::TagFields fields;
    for (const auto& [name, field] : fieldNames) {
        const auto found = properties.find(name);
        if (found != properties.end())
            fields.*field = utf8(found->second.toString("; "));
    }
    fields.year = yearOf(fields.year);
    return fields;
}

} // namespace kestrova::tags
