#pragma once

#include <cstdint>
#include <string>

namespace kestrova::window {

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setValue(float percent) = 0; // 0..100
};

// The list control that holds the file list, items numbered from 1.
class ListControl {
public:
    virtual ~ListControl() = default;
    virtual void addItem(const std::string& text) = 0;
    virtual void removeItem(int number) = 0;
    virtual void clear() = 0;
    virtual int count() const = 0;
    virtual std::string itemText(int number) const = 0;
};

// A child window of the main window, as the platform names it; 0 is none.
using WindowHandle = std::uintptr_t;

// What the main window needs of the platform for itself.
class HostWindow {
public:
    virtual ~HostWindow() = default;

    // True when another instance of the converter runs for this user.
    virtual bool anotherInstanceRunning() = 0;
    virtual void show() = 0;
    virtual void minimize() = 0;
    // Lets the user move the window with the mouse, as if its title bar had been pressed.
    virtual void startSystemMove() = 0;
    virtual void repaint() = 0;

    // The skin: load the file, then give the window the look of the named skin window.
    virtual void loadSkin(const std::string& path) = 0;
    virtual void applySkin(const std::string& skinWindow) = 0;

    // The splash: the file, then its three calls.
    virtual void splashFile(const std::string& path) = 0;
    virtual void splashDelay(int milliseconds) = 0; // 0: the splash's own delay
    virtual void splashShow() = 0;
    virtual void splashFade(int milliseconds) = 0; // 0: the splash's own fade

    // The main window's child windows in their order, and their class names.
    virtual WindowHandle firstChild() = 0;
    virtual WindowHandle nextSibling(WindowHandle child) = 0;
    virtual std::string className(WindowHandle child) = 0;
    // Keeps right-button presses from the child; everything else passes unchanged.
    virtual void setPlayerHook(WindowHandle child, bool install) = 0;

    // Opens a document with the desktop's default application; false when none accepts it.
    virtual bool openDocument(const std::string& path) = 0;
};

} // namespace kestrova::window
