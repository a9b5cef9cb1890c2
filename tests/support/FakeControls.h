#pragma once

#include <string>
#include <vector>

#include "platform/window/Controls.h"

namespace kestrova::test {

// A progress bar that remembers what it was told.
class FakeBar final : public window::ProgressBar {
public:
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void setValue(float p) override { value = p; }
    bool visible = false;
    float value = -1;
};

// A list control of plain texts, numbered from 1.
class FakeList final : public window::ListControl {
public:
    void addItem(const std::string& text) override { items.push_back(text); }
    void removeItem(int n) override { items.erase(items.begin() + (n - 1)); }
    void clear() override { items.clear(); }
    int count() const override { return static_cast<int>(items.size()); }
    std::string itemText(int n) const override { return items.at(std::size_t(n - 1)); }
    std::vector<std::string> items;
};

// A window that does nothing the tests look at: no display, no skin, no children.
class QuietHost final : public window::HostWindow {
public:
    bool anotherInstanceRunning() override { return false; }
    void show() override {}
    void minimize() override {}
    void startSystemMove() override {}
    void repaint() override {}
    void loadSkin(const std::string&) override {}
    void applySkin(const std::string&) override {}
    void splashFile(const std::string&) override {}
    void splashDelay(int) override {}
    void splashShow() override {}
    void splashFade(int) override {}
    window::WindowHandle firstChild() override { return 0; }
    window::WindowHandle nextSibling(window::WindowHandle) override { return 0; }
    std::string className(window::WindowHandle) override { return {}; }
    void setPlayerHook(window::WindowHandle, bool) override {}
    bool openDocument(const std::string&) override { return false; }
};

} // namespace kestrova::test
