/*
 * Tracks, under one mutex, each album's count of joined inputs, whether it is closed, and its
 * settled tracks. An album is handed out once: on the call that finds it closed with as many
 * settled tracks as inputs joined. It is then erased, so later calls for its name find nothing.
 * unfinished hands out and erases every album left, complete or not.
 */
#include "batch/Albums.h"

#include <iterator>
#include <utility>

namespace kestrova::batch {

void Albums::joined(const std::string& name) {
    std::lock_guard guard(lock_);
    // The first join creates the album with a count of 0.
    ++open_[name].joined;
}

std::optional<CompleteAlbum> Albums::closed(const std::string& name) {
    std::lock_guard guard(lock_);
    const auto at = open_.find(name);
    if (at == open_.end())
        return std::nullopt; // no input joined it
    at->second.closed = true;
    return takeIfComplete(at);
}

std::optional<CompleteAlbum> Albums::settled(const std::string& name, AlbumTrack track) {
    std::lock_guard guard(lock_);
    const auto at = open_.find(name);
    if (at == open_.end())
        return std::nullopt;
    // A track for a name that never joined, or whose album was already handed out, is dropped
    // together with its meter.
    at->second.tracks.push_back(std::move(track));
    return takeIfComplete(at);
}

std::vector<CompleteAlbum> Albums::closeAll() {
    std::lock_guard guard(lock_);
    std::vector<CompleteAlbum> albums;
    for (auto at = open_.begin(); at != open_.end();) {
        // Taken first, because takeIfComplete may erase `at`.
        const auto next = std::next(at);
        at->second.closed = true;
        if (auto album = takeIfComplete(at))
            albums.push_back(std::move(*album));
        at = next;
    }
    return albums;
}

std::vector<CompleteAlbum> Albums::unfinished() {
    std::lock_guard guard(lock_);
    std::vector<CompleteAlbum> albums;
    // Even albums that are not closed give up their tracks; the map is emptied, so later settled
    // calls drop theirs.
    for (auto& [name, album] : open_)
        albums.push_back({name, std::move(album.tracks)});
    open_.clear();
    return albums;
}

std::optional<CompleteAlbum> Albums::takeIfComplete(std::map<std::string, Open>::iterator at) {
    // closed is required, so an album whose settled tracks match the inputs joined so far waits
    // while more may still join. For example, with 3 joined and 3 settled, the album waits for
    // closed.
    if (!at->second.closed || at->second.tracks.size() < at->second.joined)
        return std::nullopt;
    CompleteAlbum album{at->first, std::move(at->second.tracks)};
    open_.erase(at);
    return album;
}

} // namespace kestrova::batch
