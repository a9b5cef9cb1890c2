#pragma once

#include <string>
#include <vector>

#include "converter/window/Controls.h"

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

} // namespace kestrova::test
