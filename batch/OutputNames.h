#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "codec/TagCarrier.h"
#include "shared/naming/NameTemplate.h"

namespace kestrova::batch {

// The outputs of a run whose names are planned for the whole run before its first input is
// decided (--name, --number-clashes): a survey of the walk finds every input in the walk's
// order, with the output its own name gives it; then each output's path is rendered from the
// input's tags and the outputs that meet are numbered, the first keeping its name. The walk
// that follows takes each input's output from here, so a run, its dry run, every share of it
// and a rerun name every output alike. Strings only: a hundred thousand inputs cost some tens
// of megabytes.
//
// In place (no output folder) a walk also finds what earlier runs wrote: an input whose path
// is what another input's name renders to (numbered or not) is that input's earlier output,
// unless that input is an earlier output itself. Earlier outputs get no name and are never
// converted back, so a rerun names every input as the first run did; where inputs only name
// one another round (each the other's output), all of them count as earlier outputs, as
// a.mp3 and a.wav are each the other's output without a template.
class OutputNames {
public:
    using FileId = std::pair<dev_t, ino_t>;

    // An output's path, and what reading the tags it was named from told.
    struct Planned {
        std::string output;
        std::vector<std::string> warnings;
        std::string earlierOutputOf; // the input this one was written for; "" for an input
    };

    // With `outputFolder` every rendered path lies below it; without, below its input's folder.
    explicit OutputNames(std::optional<std::string> outputFolder)
        : outputFolder_(std::move(outputFolder)) {}

    // An input the survey found: the file, the output its own name gives it (`ownKey` telling
    // outputs apart as the run does), and its folder below the folder named ("" for a file
    // named directly). A file found again with the same own output is one input.
    void found(FileId file, std::string ownKey, std::string input, std::string ownOutput,
               std::string folder);

    // Every output named: rendered with `name` from the tags (`jobs` inputs read at a time,
    // `progress` told how many are read, from the readers' threads) or, without a template, by
    // its own name; then the outputs that meet numbered in the walk's order. Stops early when
    // `interrupt` is set.
    void plan(const naming::NameTemplate* name, codec::TagCarrier* tags, unsigned jobs,
              const std::atomic<bool>& interrupt, const std::function<void(std::size_t)>& progress);

    // How many inputs the survey found.
    std::size_t size() const { return entries_.size(); }
    // The output planned for the file with that own output; nothing for a file the survey did
    // not find (it appeared since).
    const Planned* find(FileId file, const std::string& ownKey) const;

private:
    struct Entry {
        std::string input;
        std::string folder; // below the folder named; emptied once the output is named
        Planned planned;    // the own output until planned
    };
    void render(Entry& entry, const naming::NameTemplate& name, codec::TagCarrier* tags) const;
    void renderAll(const naming::NameTemplate& name, codec::TagCarrier* tags, unsigned jobs,
                   const std::atomic<bool>& interrupt,
                   const std::function<void(std::size_t)>& progress);
    // For each input, the inputs whose unnumbered output its path is.
    std::vector<std::vector<std::size_t>> writers() const;
    void markEarlierOutputs();
    void number();

    std::optional<std::string> outputFolder_;
    std::vector<Entry> entries_;
    std::map<std::pair<FileId, std::string>, std::size_t> byFile_;
};

} // namespace kestrova::batch
