#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova::fuzz {

// The first bytes of a file that the reader hands to libsndfile (or, for MPEG audio inside, to
// libmpg123): a RIFF, RIFX, RF64 or BW64 WAVE file or an AIFF file.
bool startsAsRiffFamily(const std::uint8_t* data, std::size_t size);
// The first bytes of a file that the reader hands to libmpg123 without asking FFmpeg: an ID3v2
// tag or an MPEG audio frame's sync bits.
bool startsAsMpegAudio(const std::uint8_t* data, std::size_t size);

// Writes the bytes into this process's input file of that extension and reads it as a
// conversion job does, checking the reader's promises:
// - a Failure is a valid answer to any call, except the "ends early" one of readBlock, which
//   means getLength promised frames that the decoder does not deliver;
// - after a successful open: 1 or 2 channels, a rate above 0, a length of 0 or more;
// - every block is a whole number of frames and at most the size asked for;
// - the frames read add up to getLength() exactly, and the decoder then has no more to give.
void checkReading(const std::uint8_t* data, std::size_t size, const std::string& extension);

} // namespace kestrova::fuzz
