#pragma once

#include <string>
#include <vector>

namespace kestrova::codec {
class AudioFile;
}

namespace kestrova::startup {

// What start-up and the settings need of the main window. The window implements it.
class MainForm {
public:
    virtual ~MainForm() = default;

    // The window's load. Its first act is the single-instance test: when another instance
    // runs, it ends the process at once and silently.
    virtual void load() = 0;
    // Shows the window, not modal.
    virtual void show() = 0;
    // Hands names from the command line to the file list, which adds those it lacks.
    virtual void intilaizeForm(const std::vector<std::string>& fileNames) = 0;
    // Pushes the file list into the movie.
    virtual void updateFlashList() = 0;
    // The writer made by the load; null before it.
    virtual codec::AudioFile* audioWrite() = 0;
    // Releases the writer, then the reader.
    virtual void releaseCodecObjects() = 0;
};

} // namespace kestrova::startup
