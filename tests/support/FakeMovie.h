/*
 * Stands in for the movie player and only remembers what it is told. Each placement call, loaded
 * layer and variable set is appended to its own vector in call order, while `variables` keeps just
 * the latest value per name for GetVariable. command() forwards a control press to whatever Events
 * object setEvents stored, so setEvents must be called first.
 */
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/MoviePlayer.h"

namespace kestrova::test {

// A movie that only remembers: every variable set (in order) and what it holds now.
class FakeMovie final : public window::MoviePlayer {
public:
    void setEvents(Events* e) override { events = e; }
    void setWidth(float twips) override { placement.emplace_back("width", twips); }
    void setHeight(float twips) override { placement.emplace_back("height", twips); }
    void setTop(float twips) override { placement.emplace_back("top", twips); }
    void setLeft(float twips) override { placement.emplace_back("left", twips); }
    void LoadMovie(int layer, const std::string& path) override {
        loaded.emplace_back(layer, path);
    }
    void SetVariable(const std::string& name, const std::string& value) override {
        sets.emplace_back(name, value);
        variables[name] = value;
    }
    // A name that was never set reads as an empty string, the same as a name set to "".
    std::string GetVariable(const std::string& name) override {
        const auto found = variables.find(name);
        return found == variables.end() ? std::string() : found->second;
    }

    // Presses a control of the movie.
    void command(const std::string& name, const std::string& args = "") {
        events->onFSCommand(name, args);
    }

    Events* events = nullptr;
    // Pairs of the setter's name and value in call order: setWidth(100) then setTop(5) gives
    // ("width", 100), ("top", 5).
    std::vector<std::pair<std::string, float>> placement;
    std::vector<std::pair<int, std::string>> loaded;
    std::vector<std::pair<std::string, std::string>> sets;
    std::map<std::string, std::string> variables;
};

} // namespace kestrova::test
