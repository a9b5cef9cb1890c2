#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/AudioFile.h"
#include "codec/LoudnessMeter.h"
#include "codec/TagCarrier.h"
#include "shared/conversion/FileConversion.h"

namespace kestrova::conversion {

// The albums of the window's run when the MP3 files get album values: the items of the list
// whose inputs lie in one folder and become MP3 files are one album. Each item joins its album as
// it ends; once the album's last item in the list has ended, the queue finishes it: its tracks are
// measured as one (their meters together, a kept output read back) and each output gets the
// album's values. What the user should hear of it comes back as lines for standard error.
class ListAlbums {
public:
    enum class Ended { Converted, Kept, Failed };
    struct Track {
        std::string input;
        std::string output;
        Ended ended = Ended::Failed;
        // A converted track's meter, fed as its output was written; none: it is read back.
        std::unique_ptr<codec::LoudnessMeter> meter;
    };

    ListAlbums(codec::LoudnessMeters& meters, codec::TagCarrier& tags)
        : meters_(meters), tags_(tags) {}

    // The album an input belongs to: its folder.
    static std::string albumOf(const std::string& input);

    void ended(const std::string& album, Track track);
    // Measures the album and writes its values to its outputs, reading the outputs that need it
    // with `reader` (each closed again) under `reading` (which is never let stop a read: an album
    // is never measured on part of a track). An album with a failed track, or that this run
    // converted nothing of, gets no values. The album is forgotten.
    std::vector<std::string> finish(const std::string& album, codec::AudioFile& reader,
                                    CopyObserver& reading);
    // The run stopped: the albums not finished get no values, each with a line where it had a
    // track converted. All are forgotten.
    std::vector<std::string> abandon();

private:
    codec::LoudnessMeters& meters_;
    codec::TagCarrier& tags_;
    std::map<std::string, std::vector<Track>> open_;
};

} // namespace kestrova::conversion
