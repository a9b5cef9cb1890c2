#pragma once

#include <string>

namespace kestrova::window {

// The movie player: hosts the movie that draws the whole window surface. The program talks
// to the movie only through named variables (texts both ways); the movie talks to the program
// through commands.
class MoviePlayer {
public:
    // What the player raises.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void onFSCommand(const std::string& command, const std::string& args) = 0;
        virtual void onProgress(int percentLoaded) = 0;
    };

    virtual ~MoviePlayer() = default;

    virtual void setEvents(Events* events) = 0;

    // Placement within the window's client area, in twips (15 per pixel).
    virtual void setWidth(float twips) = 0;
    virtual void setHeight(float twips) = 0;
    virtual void setTop(float twips) = 0;
    virtual void setLeft(float twips) = 0;

    // Loads the movie file into a layer (0 is the base layer) and starts it.
    virtual void LoadMovie(int layer, const std::string& path) = 0;

    // Names are dotted paths from "_root". Setting a variable the movie does not declare
    // still stores it; reading one that does not exist answers "".
    virtual void SetVariable(const std::string& name, const std::string& value) = 0;
    virtual std::string GetVariable(const std::string& name) = 0;
};

} // namespace kestrova::window
