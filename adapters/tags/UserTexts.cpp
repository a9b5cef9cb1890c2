// User text frames set in an output this program wrote. The file is written anew beside itself
// and renamed over the old one once complete, so that a reader (or a stop halfway) meets either
// the old file or the new one, never a torn tag; the bytes around the tag are copied as they are.
#include "adapters/tags/TagLibCarrier.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

#include "adapters/tags/Errors.h"
#include "adapters/tags/StreamFile.h"
#include "common/Descriptor.h"
#include "common/Paths.h"

namespace kestrova::tags {
namespace {

using TagLib::ByteVector;
namespace ID3v2 = TagLib::ID3v2;

// Where the ID3v2 tag lies, and the bytes that give way to the new one: an MP3 file's tag at its
// start, a WAV file's whole tag chunk (or, without one, nothing just before the data chunk).
struct Place {
    // Marks that the replacement is a whole RIFF chunk with its header and pad byte, and that the
    // RIFF size at byte 4 must be rewritten.
    bool wav = false;
    long long start = 0, end = 0; // the bytes replaced; end == start when there is no tag
    long long tagAt = -1;         // where the tag itself begins; -1 when there is none
    // A WAV file without a tag chunk gets "id3 ". A chunk that is found keeps the name it has, in
    // either case.
    ByteVector chunkName = "id3 ";
};

Failure notWritable(const std::string& path, const std::string& why) {
    return Failure(errors::notWritable, "Cannot write the tags of \"" + path + "\": " + why);
}

// Walks the RIFF chunks from byte 12, after "RIFF", the size and "WAVE". Each header is a 4-byte
// name and a 32-bit little-endian size, and an odd size is followed by a pad byte. For example,
// "fmt " of size 16 at 12 puts the next chunk at 36, and a "LIST" of size 27 there puts the next
// at 36 + 8 + 27 + 1 = 72. The walk stops at the first tag chunk or data chunk.
Place wavPlace(StreamFile& file, const std::string& path) {
    Place place;
    place.wav = true;
    const long long length = file.length();
    for (long long at = 12; at + 8 <= length;) {
        const ByteVector header = file.readAt(static_cast<long>(at), 8);
        const ByteVector name = header.mid(0, 4);
        const long long size = header.toUInt(4, false);
        if (name == "id3 " || name == "ID3 ") {
            place.start = at;
            // Clamped to the file's length, so a tag chunk whose size runs past the end is still
            // replaced as a whole.
            place.end = std::min(length, at + 8 + size + size % 2);
            place.tagAt = at + 8;
            place.chunkName = name;
            return place;
        }
        if (name == "data") {
            // An empty range at the data chunk's header, so the new chunk is inserted just before
            // it.
            place.start = place.end = at;
            return place;
        }
        at += 8 + size + size % 2;
    }
    // Reached when the walk runs off the end without meeting a tag chunk or a data chunk.
    throw notWritable(path, "it has no data chunk");
}

// completeTagSize covers the ID3v2 header, the body and any footer, so place.end is the first byte
// after the tag. Without a tag the range stays empty at byte 0.
Place mpegPlace(StreamFile& file, const std::string& path) {
    Place place;
    const ByteVector head = file.readAt(0, ID3v2::Header::size());
    if (head.startsWith("ID3")) {
        const ID3v2::Header header(head);
        place.end = header.completeTagSize();
        place.tagAt = 0;
    }
    // The bytes after the tag must start an MPEG frame: 0xFF, then a byte with its top three bits
    // set. For example, FF FB passes, because 0xFB & 0xE0 == 0xE0.
    const ByteVector sync = file.readAt(static_cast<long>(place.end), 2);
    if (sync.size() < 2 || static_cast<unsigned char>(sync[0]) != 0xFF ||
        (static_cast<unsigned char>(sync[1]) & 0xE0) != 0xE0)
        throw notWritable(path, "it is neither a WAV file nor MPEG audio");
    return place;
}

// Only RIFF/WAVE files go to wavPlace. Every other file, AIFF or FLAC included, must pass the MPEG
// sync check.
Place findPlace(StreamFile& file, const std::string& path) {
    const ByteVector head = file.readAt(0, 12);
    if (head.startsWith("RF64") || head.startsWith("BW64"))
        throw notWritable(path, "the tags of an RF64 file are left as they are");
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return wavPlace(file, path);
    return mpegPlace(file, path);
}

// Only ASCII letters are compared without regard to case. A prefix longer than the description
// never matches.
bool beginsWith(const TagLib::String& text, const std::string& prefix) {
    const std::string value = text.to8Bit(true);
    return value.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), value.begin(), [](char a, char b) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
               };
               return lower(a) == lower(b);
           });
}

// The tag with the user texts set, rendered as the file gets it (a WAV file's as a chunk).
ByteVector replacement(StreamFile& file, const Place& place,
                       const std::vector<codec::TagCarrier::UserText>& texts,
                       const std::string& replacing) {
    // The tag is read from the file where it lies. Without one, an empty tag is used, so the
    // output's tag holds only the new user texts.
    auto tag = place.tagAt >= 0 ? std::make_unique<ID3v2::Tag>(&file, place.tagAt)
                                : std::make_unique<ID3v2::Tag>();
    // frames is a FrameList held by value, so removing frames from the tag does not change the
    // list being walked.
    const ID3v2::FrameList frames = tag->frameList("TXXX");
    for (ID3v2::Frame* frame : frames) {
        const auto* text = dynamic_cast<ID3v2::UserTextIdentificationFrame*>(frame);
        // Only TXXX frames whose description begins with `replacing` are removed, and the `true`
        // also deletes them. Other user texts stay.
        if (text && beginsWith(text->description(), replacing))
            tag->removeFrame(frame, true);
    }
    // Added after the removals, so a text whose description matches `replacing` takes the place of
    // the old one. release() passes ownership to the tag.
    for (const auto& [description, value] : texts) {
        auto frame = std::make_unique<ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
        frame->setDescription(TagLib::String(description, TagLib::String::UTF8));
        frame->setText(TagLib::String(value, TagLib::String::UTF8));
        tag->addFrame(frame.release());
    }
    // Rendered as ID3v2.4 whatever version the file's tag had.
    ByteVector rendered = tag->render(ID3v2::v4);
    if (!place.wav)
        return rendered;
    // The chunk size counts the tag alone, not the pad byte. For example, a 1001-byte tag gives an
    // 8 + 1001 + 1 = 1010-byte chunk.
    ByteVector chunk = place.chunkName;
    chunk.append(ByteVector::fromUInt(rendered.size(), false));
    chunk.append(rendered);
    if (rendered.size() % 2)
        chunk.append('\0');
    return chunk;
}

// Repeats short writes until every byte is out, retries EINTR and throws on any other error.
void writeAll(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw errors::osFailure(errno, "Cannot write \"" + path + "\"");
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// pread leaves the source's offset alone, while each write advances the target's offset, so
// successive calls append one range after another. A read of 0 before `end` means the file shrank
// after it was measured.
void copyRange(int from, int to, long long start, long long end, const std::string& source,
               const std::string& target) {
    std::vector<char> buffer(1 << 20);
    for (long long at = start; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<long long>(end - at, 1 << 20));
        const ssize_t got = ::pread(from, buffer.data(), want, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw errors::osFailure(errno, "Cannot read \"" + source + "\"");
        if (got == 0)
            throw notWritable(source, "it grew shorter while its tags were written");
        writeAll(to, buffer.data(), static_cast<std::size_t>(got), target);
        at += got;
    }
}

// The file with `place` replaced by `bytes`, written beside it and renamed over it.
void rewrite(const std::string& path, const Place& place, const ByteVector& bytes) {
    const Descriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source || ::fstat(source.get(), &st) != 0)
        throw errors::osFailure(errno, "Cannot open \"" + path + "\"");
    const long long length = st.st_size;
    // For example, a 10,000,000-byte file whose 2,000-byte chunk gives way to 3,010 bytes becomes
    // 10,001,010 bytes.
    const long long newLength = length - (place.end - place.start) + bytes.size();
    // The RIFF size field counts everything after the first 8 bytes and has only 32 bits.
    if (place.wav && newLength - 8 > 0xFFFFFFFFLL)
        throw Failure(errors::tooLarge,
                      "Cannot write the tags of \"" + path + "\": the WAV file would pass 4 GiB");
    // A hidden name in the file's own folder, so the rename stays within one file system. mkostemp
    // fills in the XXXXXX.
    std::string temporary = paths::join(paths::parentFolder(path),
                                        "." + std::string(paths::fileName(path)) + ".tags-XXXXXX");
    const Descriptor target(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!target)
        throw errors::osFailure(errno, "Cannot write beside \"" + path + "\"");
    // Any failure from here on, including a failed rename, removes the temporary file before
    // rethrowing.
    try {
        // The file made by mkostemp starts at mode 0600, so the original's permission bits are
        // copied onto it.
        if (::fchmod(target.get(), st.st_mode & 07777) != 0)
            throw errors::osFailure(errno, "Cannot write \"" + temporary + "\"");
        // The bytes before the range, then the replacement, then the rest of the file.
        copyRange(source.get(), target.get(), 0, place.start, path, temporary);
        writeAll(target.get(), bytes.data(), bytes.size(), temporary);
        copyRange(source.get(), target.get(), place.end, length, path, temporary);
        if (place.wav) {
            // Patched after the whole copy with pwrite, at byte 4 whatever the write offset is.
            const ByteVector riffSize = ByteVector::fromUInt(unsigned(newLength - 8), false);
            if (::pwrite(target.get(), riffSize.data(), 4, 4) != 4)
                throw errors::osFailure(errno, "Cannot write \"" + temporary + "\"");
        }
        // fsync comes first, so the name is never moved onto data that has not reached the disk;
        // rename then replaces the old file in one step.
        if (::fsync(target.get()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0)
            throw errors::osFailure(errno, "Cannot replace \"" + path + "\"");
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace

void TagLibCarrier::setUserTexts(const std::string& output, const std::vector<UserText>& texts,
                                 const std::string& replacing) {
    ByteVector bytes;
    Place place;
    {
        // The second argument opens the stream read-only. The block closes it before rewrite opens
        // the file again.
        TagLib::FileStream stream(output.c_str(), true);
        if (!stream.isOpen())
            throw errors::osFailure(errno ? errno : ENOENT, "Cannot open \"" + output + "\"");
        StreamFile file(&stream);
        // The place and the new bytes both come from the same open stream, and rewrite copies
        // around that place afterwards.
        place = findPlace(file, output);
        bytes = replacement(file, place, texts, replacing);
    }
    rewrite(output, place, bytes);
}

} // namespace kestrova::tags
