#include "tests/tags/TagTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/tags/TagLibCarrier.h"

namespace kestrova::tags::test {
namespace {

const std::string tone = " -nostdin -v error -y -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100:duration=1 -ac 2 ";

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string syncsafe(std::uint32_t v) {
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
std::uint32_t le32At(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// The ID3v2 tag's bytes at the start of `bytes`, or nothing.
std::string leadingTag(const std::string& bytes) {
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return {};
    std::uint32_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (std::uint8_t(bytes[std::size_t(i)]) & 0x7F);
    return bytes.substr(0, std::min<std::size_t>(10 + size, bytes.size()));
}

// A TagLib file over a tag's bytes alone, as an MPEG file with nothing but its ID3v2 tag.
Id3v2Read readTag(const std::string& tag) {
    Id3v2Read read;
    if (tag.empty())
        return read;
    read.major = tag[3];
    TagLib::ByteVectorStream stream(TagLib::ByteVector(tag.data(), unsigned(tag.size())));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    const TagLib::ID3v2::Tag* id3 = file.ID3v2Tag();
    if (!id3)
        return read;
    for (const auto& [key, values] : id3->properties())
        read.values[key.to8Bit(true)] = values.toString("; ").to8Bit(true);
    for (const TagLib::ID3v2::Frame* frame : id3->frameList()) {
        read.frameIds.emplace_back(frame->frameID().data(), frame->frameID().size());
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            read.pictures.push_back(
                {picture->mimeType().to8Bit(true), int(picture->type()),
                 picture->description().to8Bit(true),
                 std::string(picture->picture().data(), picture->picture().size())});
    }
    return read;
}

} // namespace

std::string le32(std::uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string infoList(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string list = "INFO";
    for (const auto& [id, text] : fields) {
        list += id + le32(std::uint32_t(text.size() + 1)) + text + '\0';
        if ((text.size() + 1) % 2)
            list += '\0';
    }
    return list;
}

std::string wavWithInfo(const fs::path& path, const std::string& list) {
    const std::string wav = ffmpegWav(path, "-bitexact"); // no INFO of FFmpeg's own
    appendChunk(wav, "LIST", list);
    return wav;
}

std::string ffmpegMp3(const fs::path& path, const std::string& options) {
    run(std::string(KESTROVA_FFMPEG) + tone + "-c:a libmp3lame -b:a 128k " + options + " " +
        shellQuote(path.string()));
    return path.string();
}

std::string ffmpegWav(const fs::path& path, const std::string& options) {
    run(std::string(KESTROVA_FFMPEG) + tone + "-c:a pcm_s16le " + options + " " +
        shellQuote(path.string()));
    return path.string();
}

std::string ffmpegTone(const fs::path& path, const std::string& options) {
    run(std::string(KESTROVA_FFMPEG) + tone + options + " " + shellQuote(path.string()));
    return path.string();
}

std::string bareMp3(const fs::path& path) {
    return ffmpegMp3(path, "-id3v2_version 0 -write_id3v1 0");
}

std::string coverPng(const fs::path& path) {
    run(std::string(KESTROVA_FFMPEG) +
        " -nostdin -v error -y -f lavfi -i testsrc=size=48x32 -frames:v 1 " +
        shellQuote(path.string()));
    return path.string();
}

std::string id3Frame(int major, const std::string& id, const std::string& body) {
    const auto size = std::uint32_t(body.size());
    if (major == 2)
        return id + be32(size).substr(1) + body;
    return id + (major == 4 ? syncsafe(size) : be32(size)) + std::string(2, '\0') + body;
}

std::string id3Tag(int major, const std::vector<std::string>& frames, std::size_t padding) {
    std::string body;
    for (const std::string& frame : frames)
        body += frame;
    body += std::string(padding, '\0');
    return "ID3" + std::string{char(major), '\0', '\0'} + syncsafe(std::uint32_t(body.size())) +
           body;
}

std::string textBody(const std::string& text, char encoding) {
    return encoding + text;
}

std::string userTextBody(const std::string& description, const std::string& value) {
    return '\3' + description + '\0' + value;
}

std::string commentBody(const std::string& description, const std::string& text) {
    return '\3' + std::string("eng") + description + '\0' + text;
}

std::string pictureBody(const std::string& mime, const std::string& picture) {
    return std::string(1, '\0') + mime + '\0' + char(3) + "cover" + '\0' + picture;
}

void appendChunk(const std::string& path, const std::string& id, const std::string& body) {
    std::string bytes = readFile(path);
    bytes += id + le32(std::uint32_t(body.size())) + body;
    if (body.size() % 2)
        bytes += '\0';
    bytes.replace(4, 4, le32(std::uint32_t(bytes.size() - 8)));
    writeFile(path, bytes);
}

std::vector<Chunk> riffChunks(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<Chunk> chunks;
    if (bytes.size() < 12 || bytes.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << path << " is no RIFF WAVE file";
        return chunks;
    }
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = le32At(bytes, at + 4);
        chunks.push_back({bytes.substr(at, 4), bytes.substr(at + 8, size)});
        at += 8 + std::size_t(size) + (size & 1);
    }
    return chunks;
}

std::vector<std::string> chunkIds(const std::string& path) {
    std::vector<std::string> ids;
    for (const Chunk& chunk : riffChunks(path))
        ids.push_back(chunk.id);
    return ids;
}

std::optional<std::string> chunkBody(const std::string& path, const std::string& id) {
    for (const Chunk& chunk : riffChunks(path))
        if (chunk.id == id)
            return chunk.body;
    return std::nullopt;
}

std::map<std::string, std::string> infoFields(const std::string& list) {
    std::map<std::string, std::string> fields;
    EXPECT_EQ(list.substr(0, 4), "INFO");
    for (std::size_t at = 4; at + 8 <= list.size();) {
        const std::uint32_t size = le32At(list, at + 4);
        std::string text = list.substr(at + 8, size);
        text = text.substr(0, text.find('\0'));
        fields[list.substr(at, 4)] = text;
        at += 8 + std::size_t(size) + (size & 1);
    }
    return fields;
}

bool Id3v2Read::has(const std::string& frameId) const {
    return std::find(frameIds.begin(), frameIds.end(), frameId) != frameIds.end();
}

std::string Id3v2Read::value(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? "" : found->second;
}

Id3v2Read id3v2Of(const std::string& path) {
    const std::string bytes = readFile(path);
    if (bytes.compare(0, 4, "RIFF") == 0) {
        const auto chunk = chunkBody(path, "id3 ");
        return readTag(chunk ? leadingTag(*chunk) : "");
    }
    return readTag(leadingTag(bytes));
}

std::map<std::string, std::string> ffprobeTags(const std::string& path) {
    std::map<std::string, std::string> tags;
    std::istringstream lines(run(std::string(KESTROVA_FFPROBE) +
                                 " -v error -show_entries format_tags -of default=nw=1 " +
                                 shellQuote(path)));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (line.rfind("TAG:", 0) == 0 && eq != std::string::npos)
            tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
    }
    return tags;
}

namespace {

std::vector<std::string> convertAs(conversion::JobKind kind, const std::string& input,
                                   const std::string& output, const codec::WavOptions& wav,
                                   codec::AudioFile* reader, codec::AudioFile* writer) {
    codec::LibraryCodecFactory codecs;
    std::unique_ptr<codec::AudioFile> ownReader, ownWriter;
    if (!reader) {
        ownReader = codecs.createAudioFile();
        reader = ownReader.get();
    }
    if (!writer) {
        ownWriter = codecs.createAudioFile();
        writer = ownWriter.get();
    }
    TagLibCarrier carrier;
    conversion::FileConversion conversion(*reader, *writer, kind, &carrier);
    conversion::CopyObserver observer;
    conversion.prepareWriter();
    conversion.open(input, output, wav);
    EXPECT_EQ(conversion.copy(observer), conversion::CopyEnd::Finished);
    conversion.close();
    return conversion.warnings();
}

} // namespace

std::vector<std::string> convertWithTags(const std::string& input, const std::string& output,
                                         const codec::WavOptions& wav, codec::AudioFile* reader,
                                         codec::AudioFile* writer) {
    return convertAs(conversion::jobKindFor(input), input, output, wav, reader, writer);
}

std::vector<std::string> convertToMp3WithTags(const std::string& input, const std::string& output) {
    return convertAs(conversion::JobKind::WavToMp3, input, output, {}, nullptr, nullptr);
}

std::int64_t expectClosedMp3AfterTag(const std::string& path) {
    const std::string bytes = readFile(path);
    const std::string tag = leadingTag(bytes);
    EXPECT_FALSE(tag.empty()) << path << " begins with no ID3v2 tag";
    const fs::path stream = fs::path(path).replace_extension(".stream.mp3");
    writeFile(stream, bytes.substr(tag.size()));
    const std::int64_t frames = codec::test::expectClosedMp3(stream.string());
    fs::remove(stream);
    return frames;
}

} // namespace kestrova::tags::test
