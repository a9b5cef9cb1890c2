/*
 * Plans every output name of a run before the walk. found records each surveyed input once under
 * its file and own key; plan then renders names from tags across reader threads, marks inputs that
 * are earlier runs' outputs when there is no output folder, and numbers the clashing outputs of
 * the real inputs in the walk's order. find hands the walk an entry's Planned through the index
 * kept in byFile_. The calls go found for the whole survey, then plan once, then find; entries_
 * must not grow once find has handed out pointers into it.
 */
#include "batch/OutputNames.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "common/Paths.h"
#include "shared/naming/ClashPlan.h"

namespace kestrova::batch {

void OutputNames::found(FileId file, std::string ownKey, std::string input, std::string ownOutput,
                        std::string folder) {
    // A second sighting of the same file with the same own key keeps the first entry and its place
    // in the walk's order; the index stored is that of the entry about to be pushed.
    if (!byFile_.emplace(std::pair{file, std::move(ownKey)}, entries_.size()).second)
        return;
    // The own output stays the planned output until render replaces it, and render takes its
    // extension from it.
    entries_.push_back({std::move(input), std::move(folder), {std::move(ownOutput), {}, {}}});
}

void OutputNames::render(Entry& entry, const naming::NameTemplate& name,
                         codec::TagCarrier* tags) const {
    const std::string base = outputFolder_ ? *outputFolder_ : paths::parentFolder(entry.input);
    // The extension is read from the own output still in planned.output, before the assignment
    // overwrites it.
    entry.planned.output =
        naming::namedPath(name, base, entry.input, entry.folder,
                          paths::extension(entry.planned.output), tags, entry.planned.warnings);
    // Swapping with an empty string frees the folder's memory, where clear could keep its
    // capacity, so only strings still needed stay held.
    std::string().swap(entry.folder);
}

void OutputNames::plan(const naming::NameTemplate* name, codec::TagCarrier* tags, unsigned jobs,
                       const std::atomic<bool>& interrupt,
                       const std::function<void(std::size_t)>& progress) {
    if (name)
        renderAll(*name, tags, jobs, interrupt, progress);
    if (!outputFolder_)
        markEarlierOutputs();
    number();
}

void OutputNames::renderAll(const naming::NameTemplate& name, codec::TagCarrier* tags,
                            unsigned jobs, const std::atomic<bool>& interrupt,
                            const std::function<void(std::size_t)>& progress) {
    // Each reader takes the next input; the outputs keep the walk's order all the same.
    std::atomic<std::size_t> next{0}, done{0};
    const auto read = [&] {
        // The interrupt is checked before an index is taken, so a stop leaves later entries with
        // their own outputs; each index goes to one reader only, so no entry is touched by two
        // threads.
        for (std::size_t i; !interrupt.load() && (i = next++) < entries_.size();) {
            render(entries_[i], name, tags);
            progress(++done);
        }
    };
    // Jobs 8 with 3 entries gives 3 readers, jobs 0 gives 1, and no entries still gives 1; the
    // calling thread is one of the readers.
    const std::size_t readers =
        std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(1, entries_.size()));
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < readers; ++i)
        others.emplace_back(read);
    read();
    for (std::thread& thread : others)
        thread.join();
}

std::vector<std::vector<std::size_t>> OutputNames::writers() const {
    std::unordered_map<std::string, std::vector<std::size_t>> byOutput;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        byOutput[naming::clashKey(entries_[i].planned.output)].push_back(i);
    std::vector<std::vector<std::size_t>> writers(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // An input meets a writer through its own path or, where unnumbered gives one, its path
        // with the number taken off, so a numbered output of an earlier run still leads to the
        // input that wrote it.
        std::vector<std::string> forms{entries_[i].input};
        if (auto plain = naming::unnumbered(entries_[i].input))
            forms.push_back(std::move(*plain));
        for (const std::string& form : forms)
            if (const auto found = byOutput.find(naming::clashKey(form)); found != byOutput.end())
                for (const std::size_t writer : found->second)
                    if (writer != i)
                        writers[i].push_back(writer);
    }
    return writers;
}

// An input is an earlier output once one of its writers is an input; it is an input once all
// its writers are earlier outputs. What is left names itself round and counts as output.
void OutputNames::markEarlierOutputs() {
    enum class Is { Unknown, Input, Output };
    const std::vector<std::vector<std::size_t>> written = writers();
    std::vector<Is> is(entries_.size(), Is::Unknown);
    // Repeated until a pass settles nothing. An entry with no writers becomes an input in the
    // first pass, since all_of holds over none. With A's output at B's path and B's at C's, A is
    // an input, then B an earlier output of A, then C an input again.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (is[i] != Is::Unknown)
                continue;
            const auto input = std::find_if(written[i].begin(), written[i].end(),
                                            [&](std::size_t w) { return is[w] == Is::Input; });
            const bool allOutputs = std::all_of(written[i].begin(), written[i].end(),
                                                [&](std::size_t w) { return is[w] == Is::Output; });
            if (input != written[i].end() || allOutputs) {
                is[i] = input != written[i].end() ? Is::Output : Is::Input;
                if (is[i] == Is::Output)
                    entries_[i].planned.earlierOutputOf = entries_[*input].input;
                changed = true;
            }
        }
    }
    // Whatever stays unknown has a writer, because a writerless entry settles in the first pass,
    // so front() exists; each counts as an earlier output of its first writer.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (is[i] == Is::Unknown)
            entries_[i].planned.earlierOutputOf = entries_[written[i].front()].input;
}

// The outputs of the inputs that meet numbered in the walk's order.
void OutputNames::number() {
    std::vector<std::string> outputs;
    std::vector<std::size_t> inputs;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Only inputs are numbered; earlier outputs get no name of their own.
        if (entries_[i].planned.earlierOutputOf.empty()) {
            outputs.push_back(entries_[i].planned.output);
            inputs.push_back(i);
        }
    }
    // Numbering follows the walk's order, so the first of the outputs that meet keeps its name.
    outputs = naming::numberClashes(outputs);
    std::unordered_map<std::string, std::size_t> writing;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // emplace keeps the first input for a key, should numbered names still meet.
        writing.emplace(naming::clashKey(outputs[k]), inputs[k]);
        entries_[inputs[k]].planned.output = std::move(outputs[k]);
    }
    // An earlier output is told as the output of the input that writes that very name.
    for (Entry& entry : entries_)
        if (const auto found = writing.find(naming::clashKey(entry.input)); found != writing.end())
            if (!entry.planned.earlierOutputOf.empty())
                entry.planned.earlierOutputOf = entries_[found->second].input;
}

const OutputNames::Planned* OutputNames::find(FileId file, const std::string& ownKey) const {
    const auto found = byFile_.find({file, ownKey});
    // nullptr for a file that appeared after the survey, or one found under another own key.
    return found == byFile_.end() ? nullptr : &entries_[found->second].planned;
}

} // namespace kestrova::batch
