/*
 * Holds each folder's ended tracks until the queue finishes or abandons that album. finish forgets
 * the album first, refuses it when nothing was converted or a track failed, then takes one meter
 * per track: a converted track's own, or one made by reading its kept output back through the
 * shared reader. It combines those meters and tags every output with the album's values. Refusals
 * and caught Failures come back as lines for the caller, not as exceptions.
 */
#include "converter/conversion/ListAlbums.h"

#include <algorithm>

#include "common/Paths.h"
#include "shared/conversion/ConversionErrors.h"
#include "shared/conversion/Measuring.h"
#include "shared/gain/Gain.h"

namespace kestrova::conversion {

namespace {

// The audio goes into the encoder on two channels, and is measured so; a kept output is read
// back the same way.
constexpr int measuredChannels = 2;

// Lets a read back go to its end whatever the observer would say.
class WholeRead final : public CopyObserver {
public:
    explicit WholeRead(CopyObserver& inner) : inner_(inner) {}
    void betweenBlocks() override { inner_.betweenBlocks(); }

private:
    CopyObserver& inner_;
};

// False for an empty list; true as soon as one track ended Converted, whatever the others did.
bool convertedAny(const std::vector<ListAlbums::Track>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(), [](const ListAlbums::Track& track) {
        return track.ended == ListAlbums::Ended::Converted;
    });
}

} // namespace

std::string ListAlbums::albumOf(const std::string& input) {
    return paths::parentFolder(input);
}

void ListAlbums::ended(const std::string& album, Track track) {
    open_[album].push_back(std::move(track));
}

std::vector<std::string> ListAlbums::finish(const std::string& album, codec::AudioFile& reader,
                                            CopyObserver& reading) {
    const auto found = open_.find(album);
    if (found == open_.end())
        return {};
    // Moved out and erased before any check, so the album is forgotten on every return below, and
    // a second finish for it gives no lines.
    const std::vector<Track> tracks = std::move(found->second);
    open_.erase(found);
    // An album this run converted nothing of keeps the values its outputs hold.
    if (!convertedAny(tracks))
        return {};

    const std::string unknown = album + ": no album values are written: ";
    // readBack owns the meters made here and must outlive the together call below, since meters
    // holds raw pointers into both it and the tracks.
    std::vector<std::unique_ptr<codec::LoudnessMeter>> readBack;
    std::vector<const codec::LoudnessMeter*> meters;
    for (const Track& track : tracks) {
        // One failed track refuses the whole album, even when earlier tracks were already read
        // back.
        if (track.ended == Ended::Failed)
            return {unknown + errors::quoted(track.input) +
                    " failed; the album's tracks keep their own values only"};
        if (track.meter) {
            meters.push_back(track.meter.get());
            continue;
        }
        try {
            reader.openInput(track.output, 0, 1);
            WholeRead whole(reading);
            readBack.push_back(measureInput(reader, meters_, measuredChannels, whole).meter);
            meters.push_back(readBack.back().get());
        } catch (const Failure& failure) {
            reader.close();
            return {unknown + "the loudness of " + errors::quoted(track.output) +
                    " is not known: " + failure.description()};
        }
    }

    // The tracks' meters are measured as one; a silent album has no album gain, so nothing is
    // written.
    const gain::GainTags values = gain::albumTags(meters_.together(meters));
    if (!values.albumGain)
        return {unknown + "the album is silent, so it has no integrated loudness"};
    std::vector<std::string> lines;
    for (const Track& track : tracks) {
        // A failed write to one output becomes a line and the remaining outputs are still tagged,
        // so lines can come back even for a measured album.
        try {
            tags_.setUserTexts(track.output, gain::userTexts(values), "REPLAYGAIN_ALBUM_");
        } catch (const Failure& failure) {
            lines.push_back(track.output +
                            ": the album's values are not written: " + failure.description());
        }
    }
    return lines;
}

std::vector<std::string> ListAlbums::abandon() {
    std::vector<std::string> lines;
    for (const auto& [album, tracks] : open_) {
        if (convertedAny(tracks))
            lines.push_back(album + ": no album values are written: the run was stopped before "
                                    "the album's last track; its tracks keep their own values "
                                    "only");
    }
    open_.clear();
    return lines;
}

} // namespace kestrova::conversion
