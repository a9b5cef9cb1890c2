#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/naming/NameTemplate.h"
#include "shared/settings/Settings.h"

namespace kestrova::batch {

// What to do when an output file exists already.
enum class ExistingOutput { Ask, Overwrite, Skip };

// What each input becomes: by its extension (a WAV becomes an MP3, anything else a WAV), or
// one kind for all, leaving the inputs that are that kind already alone.
enum class Target { ByExtension, Mp3, Wav };

// Which ReplayGain values each output's tags get (--replaygain): its own, measured as it is
// written, and with Album its album's too (the inputs of one folder, or all the files named).
enum class ReplayGain { None, Track, Album };

// The K-th of N shares of a run's inputs (--share K/N): hosts that run one command with K = 1
// to N convert disjoint parts of one library.
struct Share {
    unsigned index = 1; // K, from 1
    unsigned count = 1; // N
    bool operator==(const Share&) const = default;
};

struct BatchOptions {
    std::vector<std::string> files;
    std::optional<std::string> outputFolder; // none: next to each input
    bool recursive = false;                  // folders on the command line are walked
    bool copyArt = false;                    // a folder's album images go with its outputs
    std::optional<std::string> report;       // JSON Lines file; "-" for standard output
    ExistingOutput existing = ExistingOutput::Ask;
    unsigned jobs = 1;
    bool quiet = false;
    bool tags = true; // each input's tags go to its output
    Target to = Target::ByExtension;
    bool dryRun = false;        // decide and tell every input, convert and create nothing
    std::optional<Share> share; // none: every input
    // --name: each output's path below where it goes, from the input's tags; the text as given
    // beside it for the report. Outputs that meet are numbered.
    std::optional<naming::NameTemplate> name;
    std::string nameText;
    bool numberClashes = false; // outputs by their own names that meet are numbered, not refused
    ReplayGain replayGain = ReplayGain::None;
    // --loudness: each output brought to this loudness (LUFS) by a plain gain, held back so
    // that its true peak stays at or below truePeak (dBTP); it replaces the WAV normaliser.
    std::optional<double> loudness;
    double truePeak = -1.0;
    // The stored settings with this run's overrides applied; never written back.
    settings::Settings settings;
};

enum class ParseOutcome { Run, Exit };

struct ParseResult {
    ParseOutcome outcome = ParseOutcome::Run;
    int exitCode = 0;    // for Exit: 0 after --help, 2 for bad usage
    std::string message; // what to print (help text or the usage error)
    BatchOptions options;
    // For Run: stored settings that cannot be honoured as they are and were adjusted for this
    // run, one line each, for standard error.
    std::vector<std::string> warnings;
    // The preset was asked for on the command line, not taken from the store.
    bool presetGiven = false;
};

// Reads the command line over the stored settings. `stdinIsTerminal` decides the default for
// existing outputs (ask on a terminal, skip otherwise); `cores` the default number of jobs;
// `helpColumns` the width the help is fitted to (kept within 40 to 100).
ParseResult parseCommandLine(int argc, const char* const* argv, const settings::Settings& stored,
                             bool stdinIsTerminal, unsigned cores, int helpColumns = 80);

} // namespace kestrova::batch
