#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codec/LoudnessMeter.h"
#include "shared/gain/Gain.h"

// The albums of a run with --replaygain album. An album is the inputs of one walked folder, or
// all the files named on the command line; it is complete once no more inputs can join it (its
// folder's files are all added) and every input of it is settled. Only then is its loudness
// known: its tracks' meters measured as one. Several threads add and settle at once.
namespace kestrova::batch {

struct FileResult;

// One settled input of an album: its result, and the meter of its output when it was converted
// and measured (with what the writer scaled the samples by after they were measured).
struct AlbumTrack {
    FileResult* result = nullptr;
    std::unique_ptr<codec::LoudnessMeter> meter;
    double scaled = 1.0;
};

// A complete album, for the runner to measure and tag.
struct CompleteAlbum {
    std::string name; // the folder, or "" for the files named
    std::vector<AlbumTrack> tracks;
};

// What an album got, for the reporters.
struct AlbumResult {
    std::string name; // the folder, or "" for the files named
    std::size_t tracks = 0;
    std::optional<codec::Loudness> loudness; // none when it was not measured as a whole
    gain::GainTags gain;                     // the album's values written, if any
    // With --loudness: the gain every track got to bring the album to the target.
    std::optional<gain::TargetGain> targetGain;
    std::vector<std::string> warnings;
};

class Albums {
public:
    // An input joins the album `name`.
    void joined(const std::string& name);
    // No more inputs join the album; answers it when every input was settled already.
    std::optional<CompleteAlbum> closed(const std::string& name);
    // An input of the album is settled; answers the album when that makes it complete.
    std::optional<CompleteAlbum> settled(const std::string& name, AlbumTrack track);
    // No more inputs join any album; answers those that every input was settled in already.
    std::vector<CompleteAlbum> closeAll();
    // The albums never completed (the run was stopped), each with the tracks it has.
    std::vector<CompleteAlbum> unfinished();

private:
    struct Open {
        std::size_t joined = 0;
        bool closed = false;
        std::vector<AlbumTrack> tracks;
    };
    std::optional<CompleteAlbum> takeIfComplete(std::map<std::string, Open>::iterator at);

    std::mutex lock_;
    std::map<std::string, Open> open_;
};

} // namespace kestrova::batch
