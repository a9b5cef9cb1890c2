// The file list and the output folder against the real list control (offscreen), a movie that
// records every variable set in order, and scripted dialog answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <optional>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/qt/QtControls.h"
#include "adapters/qt/QtMainWindow.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/filelist/FileList.h"
#include "converter/filelist/OutputFolder.h"
#include "converter/window/frmMain.h"
#include "tests/support/FakeMovie.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnusedParts.h"

using namespace kestrova;
using namespace std::string_literals;

namespace {

using Items = std::vector<std::string>;
using Sets = std::vector<std::pair<std::string, std::string>>;

const std::string fileString = "_root.mainData.fileString";
const std::string newListUpdate = "_root.mainData.newListUpdate";
const std::string clearList = "_root.mainData.clearList";

// Builds the expected record of one push: the pipe-joined list, then its item count as text, e.g.
// push("a|b", "2") gives fileString "a|b" followed by newListUpdate "2".
Sets push(const std::string& list, const std::string& count) {
    return {{fileString, list}, {newListUpdate, count}};
}
// Expected record when a push finds the list empty: clearList alone, with no fileString and no
// count.
const Sets cleared{{clearList, "true"}};

// Reads the control through its 1-based indices, 1 through count(), so an empty control gives an
// empty vector.
Items itemsOf(const window::ListControl& list) {
    Items items;
    for (int n = 1; n <= list.count(); ++n)
        items.push_back(list.itemText(n));
    return items;
}

// Every fileString is followed at once by newListUpdate with the number of its items, and
// every newListUpdate comes right after a fileString.
void expectPushesInOrder(const Sets& sets) {
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (sets[i].first == fileString) {
            // The assert stops the check before sets[i + 1] is read when fileString is the last
            // entry.
            ASSERT_LT(i + 1, sets.size()) << "fileString without newListUpdate";
            EXPECT_EQ(sets[i + 1].first, newListUpdate);
        }
        if (sets[i].first == newListUpdate) {
            // Guards sets[i - 1]: with i == 0 the unsigned index would wrap around.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(sets[i - 1].first, fileString);
        }
    }
}

// Fixture that wires one FileList to an offscreen Qt list control, the recording movie, a scripted
// open dialog and a scripted message box. The four collaborators are declared before list, so they
// are constructed before it takes them.
class FileListFixture : public ::testing::Test {
protected:
    // A null parent: the control belongs to no window, which is enough to store and read items
    // offscreen.
    qt::QtListControl lstFiles{nullptr};
    test::FakeMovie movie;
    test::ScriptedOpenDialog dialog;
    test::ScriptedMessageBox messages;
    filelist::FileList list{lstFiles, movie, dialog, messages};

    // Seeds the control directly with addItem, bypassing FileList, so nothing is set on the movie
    // before the action under test.
    void fill(const Items& items) {
        for (const auto& item : items)
            lstFiles.addItem(item);
    }
};

// ---- The file list, table-driven -------------------------------------------------------------

enum class Action { Dialog, Drop, RemoveFile, RemoveAll, Startup };

// One table row: the items before, one action, that action's input, then the expected items and
// the exact sequence of movie sets. Only the input field named in the trailing comments is read
// for each action.
struct Case {
    const char* name;
    Items before;
    Action action;
    // Built with the s literal wherever it holds NULs, since a plain C string would end at the
    // first one; an empty text plays the cancelled dialog.
    std::string dialogResult;            // Dialog
    Items names;                         // Drop, Startup
    std::optional<std::string> currItem; // RemoveFile; nothing: the movie lacks the variable
    Items after;
    Sets sets; // what the movie was told, in order
};

// Lets gtest print a failing parameter by its row name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

// Per the rows: a dialog text without NUL is one path, otherwise the first piece is a folder
// joined by "/" to each following name. Dialog additions drop exact, case-sensitive repeats and
// push. Drops keep only .mp3 and .wav in any case, allow repeats and do not push. A removal reads
// currItem as a 0-based row: out of range removes nothing but still pushes, while empty,
// non-numeric or absent text removes item 1, and "1.5" rounds to row 2. Emptying the list sends
// clearList alone.
const Case cases[] = {
    // The open-file dialog.
    {"DialogSinglePath",
     {},
     Action::Dialog,
     "/music/a.wav",
     {},
     {},
     {"/music/a.wav"},
     push("/music/a.wav", "1")},
    {"DialogFolderWithNames",
     {},
     Action::Dialog,
     "/music\0a.mp3\0b.wav"s,
     {},
     {},
     {"/music/a.mp3", "/music/b.wav"},
     push("/music/a.mp3|/music/b.wav", "2")},
    {"DialogFilesInTheRoot",
     {},
     Action::Dialog,
     "\0a.mp3\0b.wav"s,
     {},
     {},
     {"/a.mp3", "/b.wav"},
     push("/a.mp3|/b.wav", "2")},
    {"DialogSeparatorAlwaysInserted",
     {},
     Action::Dialog,
     "/music/\0a.mp3\0b.wav"s,
     {},
     {},
     {"/music//a.mp3", "/music//b.wav"},
     push("/music//a.mp3|/music//b.wav", "2")},
    {"DialogNamesInSubfolders",
     {},
     Action::Dialog,
     "/music\0x/a.mp3\0y/b.wav"s,
     {},
     {},
     {"/music/x/a.mp3", "/music/y/b.wav"},
     push("/music/x/a.mp3|/music/y/b.wav", "2")},
    {"DialogCancelled", {"/m/x.wav"}, Action::Dialog, "", {}, {}, {"/m/x.wav"}, {}},
    {"DialogDuplicateOfAListedPath",
     {"/m/a.wav"},
     Action::Dialog,
     "/m/a.wav",
     {},
     {},
     {"/m/a.wav"},
     push("/m/a.wav", "1")},
    {"DialogOtherLetterCaseIsAnotherFile",
     {"/m/a.wav"},
     Action::Dialog,
     "/m/A.WAV",
     {},
     {},
     {"/m/a.wav", "/m/A.WAV"},
     push("/m/a.wav|/m/A.WAV", "2")},
    {"DialogSameNameTwiceInOneResult",
     {},
     Action::Dialog,
     "/m\0a.wav\0b.wav\0a.wav"s,
     {},
     {},
     {"/m/a.wav", "/m/b.wav"},
     push("/m/a.wav|/m/b.wav", "2")},
    {"DialogThreeItemsPushAbc",
     {"a", "b"},
     Action::Dialog,
     "c",
     {},
     {},
     {"a", "b", "c"},
     push("a|b|c", "3")},
    {"DialogPipeInANameIsNotEscaped",
     {"/m/a.wav"},
     Action::Dialog,
     "/m/x|y.mp3",
     {},
     {},
     {"/m/a.wav", "/m/x|y.mp3"},
     push("/m/a.wav|/m/x|y.mp3", "2")},
    {"DialogKeepsOtherCharacters",
     {},
     Action::Dialog,
     "/m/Crème brûlée (live) #1.mp3",
     {},
     {},
     {"/m/Crème brûlée (live) #1.mp3"},
     push("/m/Crème brûlée (live) #1.mp3", "1")},

    // Drops: no duplicate test, no push.
    {"DropMp3InCapitalsAdded", {}, Action::Drop, "", {"/m/LOUD.MP3"}, {}, {"/m/LOUD.MP3"}, {}},
    {"DropWavAdded", {}, Action::Drop, "", {"/m/a.Wav"}, {}, {"/m/a.Wav"}, {}},
    {"DropOtherTypesIgnored",
     {"/m/a.wav"},
     Action::Drop,
     "",
     {"/m/a.mp2", "/m/a.mp1", "/m/a.mpg", "/m/noextension", "/m/folder", "/m/a.wav.txt",
      "/m.mp3/inside"},
     {},
     {"/m/a.wav"},
     {}},
    {"DropDuplicatesAllowed",
     {"/m/a.wav"},
     Action::Drop,
     "",
     {"/m/a.wav", "/m/a.wav"},
     {},
     {"/m/a.wav", "/m/a.wav", "/m/a.wav"},
     {}},
    {"DropKeepsOrderAmongOthers",
     {},
     Action::Drop,
     "",
     {"/m/1.mp3", "/m/2.mpg", "/m/3.wav"},
     {},
     {"/m/1.mp3", "/m/3.wav"},
     {}},
    {"DropOfNothing", {"/m/a.wav"}, Action::Drop, "", {}, {}, {"/m/a.wav"}, {}},

    // removefile with the movie's row.
    {"RemoveRow0RemovesItem1",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     "0",
     {"b", "c"},
     push("b|c", "2")},
    {"RemoveRow2RemovesItem3",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     "2",
     {"a", "b"},
     push("a|b", "2")},
    {"RemoveRowMinus1RemovesNothing",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     "-1",
     {"a", "b", "c"},
     push("a|b|c", "3")},
    {"RemoveRowPastTheEndRemovesNothing",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     "3",
     {"a", "b", "c"},
     push("a|b|c", "3")},
    {"RemoveRowFarPastTheEndRemovesNothing",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     "40000",
     {"a", "b", "c"},
     push("a|b|c", "3")},
    {"RemoveEmptyRowRemovesItem1",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     "",
     {"b", "c"},
     push("b|c", "2")},
    {"RemoveNonNumericRowRemovesItem1",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     "second",
     {"b", "c"},
     push("b|c", "2")},
    {"RemoveUnreadableRowRemovesItem1",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     std::nullopt,
     {"b", "c"},
     push("b|c", "2")},
    {"RemoveRowWithBlanks",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     " 1 ",
     {"a", "c"},
     push("a|c", "2")},
    {"RemoveRowRoundedHalfToEven",
     {"a", "b", "c"},
     Action::RemoveFile,
     "",
     {},
     "1.5",
     {"a", "b"},
     push("a|b", "2")},
    {"RemoveTheLastItemSendsOnlyClearList", {"a"}, Action::RemoveFile, "", {}, "0", {}, cleared},
    {"RemoveFromAnEmptyListDoesNothing", {}, Action::RemoveFile, "", {}, "0", {}, {}},

    // removeall.
    {"RemoveAllOnAnEmptyList", {}, Action::RemoveAll, "", {}, {}, {}, cleared},
    {"RemoveAllItems", {"a", "b"}, Action::RemoveAll, "", {}, {}, {}, cleared},

    // Start-up names: added once each, in order, no push.
    {"StartupNamesWithARepeat",
     {},
     Action::Startup,
     "",
     {"a.wav", "b c.mp3", "a.wav", "d.wav"},
     {},
     {"a.wav", "b c.mp3", "d.wav"},
     {}},
    {"StartupNamesDifferingInCase",
     {},
     Action::Startup,
     "",
     {"a.wav", "A.wav"},
     {},
     {"a.wav", "A.wav"},
     {}},
    {"StartupNamesOfAnyType",
     {},
     Action::Startup,
     "",
     {"x.flac", "noext"},
     {},
     {"x.flac", "noext"},
     {}},
};

// Parameterized over the fixture, so each row gets a fresh control, movie, dialog and message box.
class FileListCases : public FileListFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(FileListCases, Case) {
    const Case& c = GetParam();
    fill(c.before);
    // With no value the variable is left out of the movie, which is how the RemoveUnreadableRow
    // row is played.
    if (c.currItem)
        movie.variables["_root.currItem"] = *c.currItem;
    switch (c.action) {
    case Action::Dialog:
        // The one queued answer is consumed by the single showing; the request count confirms that
        // the dialog opened exactly once.
        dialog.answers.push_back(c.dialogResult);
        list.addFilesFromDialog();
        EXPECT_EQ(dialog.requests.size(), 1u);
        break;
    case Action::Drop:
        list.onFilesDropped(c.names);
        break;
    case Action::RemoveFile:
        list.removeCurrentFile();
        break;
    case Action::RemoveAll:
        list.clearFileList();
        break;
    case Action::Startup:
        list.intilaizeForm(c.names);
        break;
    }
    // These checks run after every action: the items, the exact sets, the adjacency of each push,
    // and that no row reaches a limit that would show a message.
    EXPECT_EQ(itemsOf(lstFiles), c.after);
    EXPECT_EQ(movie.sets, c.sets);
    expectPushesInOrder(movie.sets);
    EXPECT_TRUE(messages.shown.empty());
}

// Each instance is named after its row, so row names must stay unique and usable as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(FileList, FileListCases, ::testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The file list: sequences and the dialog's parameters -------------------------------------

TEST_F(FileListFixture, ADropIsShownOnlyAtTheNextPush) {
    // The dialog pushes "/m/a.wav" with count 1; the drop then changes only the control, so the
    // movie keeps those values until updateFlashList sends the whole list again.
    dialog.answers.push_back("/m/a.wav");
    list.addFilesFromDialog();
    list.onFilesDropped({"/m/b.mp3"});
    EXPECT_EQ(movie.variables[fileString], "/m/a.wav");
    EXPECT_EQ(movie.variables[newListUpdate], "1");
    list.updateFlashList();
    EXPECT_EQ(movie.variables[fileString], "/m/a.wav|/m/b.mp3");
    EXPECT_EQ(movie.variables[newListUpdate], "2");
    EXPECT_EQ(movie.sets, (Sets{{fileString, "/m/a.wav"},
                                {newListUpdate, "1"},
                                {fileString, "/m/a.wav|/m/b.mp3"},
                                {newListUpdate, "2"}}));
}

TEST_F(FileListFixture, ADroppedFileAlreadyAddedThroughTheDialogGivesTwoItems) {
    // The drop skips the duplicate test that the dialog applies, so the same path is listed twice;
    // a third try through the dialog is refused and the count stays 2.
    dialog.answers.push_back("/m/a.wav");
    list.addFilesFromDialog();
    list.onFilesDropped({"/m/a.wav"});
    EXPECT_EQ(itemsOf(lstFiles), (Items{"/m/a.wav", "/m/a.wav"}));
    // The dialog then refuses the path: the list holds it.
    dialog.answers.push_back("/m/a.wav");
    list.addFilesFromDialog();
    EXPECT_EQ(lstFiles.count(), 2);
}

TEST_F(FileListFixture, OneItemPushesItsTextAndThenOne) {
    fill({"a"});
    list.updateFlashList();
    EXPECT_EQ(movie.sets, push("a", "1"));
}

TEST_F(FileListFixture, EveryShowingAsksTheSameMultiSelectOpenDialog) {
    // No answers are queued, and each showing's request is recorded, so both sets of parameters
    // are checked.
    list.addFilesFromDialog();
    list.addFilesFromDialog();
    ASSERT_EQ(dialog.requests.size(), 2u);
    for (const auto& request : dialog.requests) {
        EXPECT_EQ(request.title, "Open Input Audio or Video File");
        EXPECT_EQ(request.filter, "All Supported files (*.wav;*.mp1;*.mp2;*.mp3;*.mpg;)|"
                                  "*.wav;*.mp1;*.mp2;*.mp3;*.mpg;|");
        EXPECT_EQ(request.flags, 0x80200);
        // The same 9000 is the character limit exercised by the length tests below.
        EXPECT_EQ(request.maxFileSize, 9000);
        EXPECT_EQ(request.fileName, "");
        EXPECT_FALSE(request.cancelError);
    }
    EXPECT_TRUE(movie.sets.empty()); // cancelled twice: nothing pushed
}

TEST_F(FileListFixture, GetArrayOfFilenamesKeepsThePiecesOrder) {
    using F = filelist::FileList;
    EXPECT_EQ(F::GetArrayOfFilenames("/only/one.wav"), (Items{"/only/one.wav"}));
    // The names keep the result's order, z, a, m, without sorting.
    EXPECT_EQ(F::GetArrayOfFilenames("/d\0z.wav\0a.wav\0m.mp3"s),
              (Items{"/d/z.wav", "/d/a.wav", "/d/m.mp3"}));
    // An empty name still gets the separator; addFileArray skips only empty paths.
    EXPECT_EQ(F::GetArrayOfFilenames("/d\0"s), (Items{"/d/"}));
}

TEST_F(FileListFixture, EmptyPathsAreSkipped) {
    // The empty strings are skipped and the push holds only the one real path.
    list.addFileArray({"", "/m/a.wav", ""});
    EXPECT_EQ(itemsOf(lstFiles), (Items{"/m/a.wav"}));
    EXPECT_EQ(movie.sets, push("/m/a.wav", "1"));
}

TEST_F(FileListFixture, AddFileArrayPushesAlsoWhenNothingWasAdded) {
    // Even with nothing to add, addFileArray ends with a push, and the push of an empty list is
    // clearList alone.
    list.addFileArray({});
    EXPECT_EQ(movie.sets, cleared);
}

TEST_F(FileListFixture, CheckForRedundantIsExact) {
    // The match is exact: another letter case, a trailing blank or a prefix is not a repeat, and
    // the empty string matches no item.
    fill({"/m/a.wav", "/m/b c.mp3"});
    EXPECT_TRUE(list.checkForRedundant("/m/a.wav"));
    EXPECT_TRUE(list.checkForRedundant("/m/b c.mp3"));
    EXPECT_FALSE(list.checkForRedundant("/m/A.wav"));
    EXPECT_FALSE(list.checkForRedundant("/m/a.wav "));
    EXPECT_FALSE(list.checkForRedundant("/m/a"));
    EXPECT_FALSE(list.checkForRedundant(""));
}

// ---- The dialog-result and list-size limits ----------------------------------------------------

std::string resultOfLength(std::size_t characters) {
    // "/" followed by names of 9 characters and NULs: "/\0" then "n0000.wav\0"... trimmed.
    std::string result = "/";
    // Each pass appends 10 bytes: snprintf writes a NUL and then "nnnnn.wav", so append must be
    // told the length, because strlen would stop at the leading NUL. Example: 1 + 10 × 900 = 9001
    // bytes, trimmed to 9000.
    for (int n = 0; result.size() < characters; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%05d.wav", '\0', n);
        result.append(name, 10);
    }
    // Trimming cuts only the last name short, to 8 characters, so it stays non-empty and still
    // counts as a file.
    result.resize(characters);
    return result;
}

// 9000 characters make 900 names. The first item is "//00000.wav" because the folder "/" still
// gets the separator.
TEST_F(FileListFixture, AResultOf9000CharactersIsTaken) {
    const std::string result = resultOfLength(9000);
    ASSERT_EQ(result.size(), 9000u);
    dialog.answers.push_back(result);
    list.addFilesFromDialog();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(lstFiles.count(), 900);
    EXPECT_EQ(lstFiles.itemText(1), "//00000.wav");
}

// One character over the limit: the result is refused as a whole, the kept item is untouched and
// nothing is pushed.
TEST_F(FileListFixture, ALongerResultIsRefusedWithAMessageAndNothingIsAdded) {
    fill({"/m/kept.wav"});
    dialog.answers.push_back(resultOfLength(9001));
    list.addFilesFromDialog();
    EXPECT_EQ(itemsOf(lstFiles), (Items{"/m/kept.wav"}));
    EXPECT_TRUE(movie.sets.empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "The chosen files make a list of 9001 characters, more than the 9000 that can be "
              "taken at once. No file was added: please choose fewer files at a time.");
    EXPECT_EQ(messages.shown[0].caption, "Kestrova Converter");
    EXPECT_EQ(messages.shown[0].buttons, platform::MessageBox::Buttons::Ok);
}

TEST_F(FileListFixture, TheLimitCountsCharactersNotBytes) {
    std::string path = "/";
    // The loop stops at 8999 bytes, which is the slash and 4499 two-byte characters.
    while (path.size() < 2 * 4499 + 1)
        path += "é"; // two bytes, one character
    path += ".wav";  // 1 + 4499 + 4 = 4504 characters, 9003 bytes
    dialog.answers.push_back(path);
    list.addFilesFromDialog();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(lstFiles.count(), 1);
}

// 32765 start-up items fill all but 2 places. The dialog's six names hold a repeated c, leaving a,
// b, c, d and e; a and b fit and 3 are excess. Of the 3 dropped files the .mpg is ignored by type,
// so 2 are excess. One start-up name is 1 excess, with the singular wording. A repeat is dropped
// before the limit is counted.
TEST_F(FileListFixture, TheListStopsAt32767ItemsAndSaysSoOnce) {
    Items names;
    for (int n = 0; n < 32765; ++n)
        names.push_back("/m/" + std::to_string(n) + ".wav");
    list.intilaizeForm(names);
    ASSERT_EQ(lstFiles.count(), 32765);
    EXPECT_TRUE(messages.shown.empty());

    dialog.answers.push_back("/n\0a.wav\0b.wav\0c.wav\0d.wav\0e.wav\0c.wav"s);
    list.addFilesFromDialog();
    EXPECT_EQ(lstFiles.count(), 32767);
    EXPECT_EQ(lstFiles.itemText(32767), "/n/b.wav");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "The list holds 32767 files, as many as it can. 3 more files were not added.");
    // The list is pushed all the same.
    ASSERT_EQ(movie.sets.size(), 2u);
    // Start-up did not push, so the two sets come from the dialog alone, and the second carries
    // the count.
    EXPECT_EQ(movie.sets[1], (std::pair{newListUpdate, "32767"s}));

    list.onFilesDropped({"/x/1.wav", "/x/2.mp3", "/x/3.mpg"});
    EXPECT_EQ(lstFiles.count(), 32767);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text,
              "The list holds 32767 files, as many as it can. 2 more files were not added.");

    list.intilaizeForm({"/y/1.wav"});
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[2].text,
              "The list holds 32767 files, as many as it can. 1 more file was not added.");

    // A path the list holds already is no excess: no message.
    list.intilaizeForm({"/m/0.wav"});
    EXPECT_EQ(messages.shown.size(), 3u);
}

// ---- Through the window's commands: the busy/idle rule ----------------------------------

class WithForm : public ::testing::Test {
protected:
    // The main form is built end to end over a registry in a temporary folder. Members are
    // constructed in declaration order, so every reference handed to a later member already
    // exists.
    test::TempDir dir;
    registry::SqliteRegistryStore store{dir / "registry.db"};
    test::ScriptedMessageBox messages;
    test::RecordingProcess process;
    registry::CustomRegistry reg{store, messages, programTitle};
    startup::modGeneral general{reg, messages, process, (dir / "program").string()};
    codec::LibraryCodecFactory codecs;
    qt::QtMainWindow window{QString::fromStdString((dir / "runtime").string())};
    test::FakeMovie movie;
    test::ScriptedOpenDialog openDialog;
    test::ScriptedFolderDialog folderDialog;
    filelist::FileList list{window.lstFiles(), movie, openDialog, messages};
    filelist::OutputFolder output{general.settings(), movie, folderDialog, window::WindowHandle(7)};
    conversion::RunState run{codecs};
    test::UnusedQueue queue;
    window::frmMain form{
        general,  {window, movie, window.Pro(), window.ProAll(), window.lstFiles()},
        run,      {list, output, queue},
        messages, process,
        {1, 0, 0}};

    // The output folder is given a value, and drops on the list control go to the file list.
    void SetUp() override {
        general.settings().mainDecodePath = "/home/user/out";
        window.lstFiles().setDropHandler(
            [this](const std::vector<std::string>& files) { list.onFilesDropped(files); });
    }
};

TEST_F(WithForm, RemovingIsRefusedDuringAConversionAddingIsNot) {
    run.setIdle(true);
    openDialog.answers = {"/m/a.wav", "/m/b.wav", "/m/c.wav"};
    // Idle: addfile consumes the first answer and lists /m/a.wav.
    movie.command("addfile");
    run.setIdle(false); // a conversion runs
    movie.variables["_root.currItem"] = "0";
    // While the run is busy, neither removal command changes the list.
    movie.command("removefile");
    movie.command("removeall");
    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{"/m/a.wav"}));
    movie.command("addfile"); // joins the run
    // Adding still works while busy, and the uppercase command name is accepted as well.
    movie.command("ADDFILE");
    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{"/m/a.wav", "/m/b.wav", "/m/c.wav"}));
    movie.command("userpressok");
    // userpressok pushes the whole list.
    EXPECT_EQ(movie.variables[fileString], "/m/a.wav|/m/b.wav|/m/c.wav");

    run.setIdle(true);
    // Idle again: currItem "0" removes the first item.
    movie.command("removefile");
    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{"/m/b.wav", "/m/c.wav"}));
    movie.command("removeall");
    EXPECT_EQ(window.lstFiles().count(), 0);
    // removeall leaves an empty list, and its last set is clearList.
    EXPECT_EQ(movie.sets.back(), (std::pair{clearList, "true"s}));
    expectPushesInOrder(movie.sets);
}

TEST_F(WithForm, BrowseWorksDuringAConversion) {
    // Browsing is not held back by a busy run; the chosen folder goes into the settings and is
    // sent to the movie twice, as browseText and as mainOutPath.
    run.setIdle(false);
    folderDialog.answer = "/srv/new";
    movie.command("browse");
    EXPECT_EQ(general.settings().mainDecodePath, "/srv/new");
    EXPECT_EQ(movie.sets,
              (Sets{{"_root.browseText", "/srv/new"}, {"_root.mainOutPath", "/srv/new"}}));
}

// ---- The output folder
// ---------------------------------------------------------------------------

struct BrowseCase {
    const char* name;
    std::string before;
    // Absent stands for a cancelled dialog.
    std::optional<std::string> answer;
    std::string after;
};

// Per the rows: cancel, or an empty answer, keeps the old folder; any other answer replaces it,
// cut at its first NUL. In every case both movie variables are sent the result.
const BrowseCase browseCases[] = {
    {"CancelResendsTheUnchangedFolder", "/home/user/out", std::nullopt, "/home/user/out"},
    {"CancelWithAnEmptyFolder", "", std::nullopt, ""},
    {"AChosenFolderReplacesIt", "/home/user/out", "/srv/music", "/srv/music"},
    {"TheRootGivesTheSeparator", "/home/user/out", "/", "/"},
    {"AFolderWithBlanksAndCase", "", "/Media/My Music", "/Media/My Music"},
    {"TheTextEndsAtANul", "/x", "/srv/a\0junk"s, "/srv/a"},
    {"AnEmptyAnswerCountsAsCancel", "/x", "", "/x"},
};

std::ostream& operator<<(std::ostream& out, const BrowseCase& c) {
    return out << c.name;
}

class BrowseCases : public ::testing::TestWithParam<BrowseCase> {};

TEST_P(BrowseCases, Case) {
    const BrowseCase& c = GetParam();
    settings::Settings settings;
    settings.mainDecodePath = c.before;
    test::FakeMovie movie;
    test::ScriptedFolderDialog dialog;
    dialog.answer = c.answer;
    // 42 is an arbitrary owner handle; the request must carry it unchanged.
    filelist::OutputFolder output(settings, movie, dialog, 42);
    output.browseOutputFolder();
    EXPECT_EQ(settings.mainDecodePath, c.after);
    EXPECT_EQ(movie.sets, (Sets{{"_root.browseText", c.after}, {"_root.mainOutPath", c.after}}));

    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].owner, 42u);
    EXPECT_EQ(dialog.requests[0].prompt, "Output Path");
    EXPECT_EQ(dialog.requests[0].flags, 3);
    EXPECT_EQ(dialog.requests[0].data, 0);
    // Opened with the empty start folder: nothing selected.
    EXPECT_EQ(dialog.window.sent,
              (std::vector<std::pair<std::string, std::string>>{{"selection", ""}}));
    // The start folder is stored with a trailing NUL, so an empty start folder reads back as a
    // single NUL character.
    EXPECT_EQ(output.folderBrowse().browseStartFolder(), "\0"s);
}

INSTANTIATE_TEST_SUITE_P(OutputFolder, BrowseCases, ::testing::ValuesIn(browseCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The callback selects the start folder once. It then sends a status for each non-empty selection
// and none for the empty one, and returns 0 on all four calls. The dialog's answer, "/srv", is
// what browseFolder returns.
TEST(FolderBrowse, TheCallbackSelectsTheStartFolderAndOffersTheSelection) {
    test::ScriptedFolderDialog dialog;
    dialog.answer = "/srv";
    dialog.selections = {"/srv/a", "", "/srv"};
    filelist::FolderBrowse browse(dialog);
    EXPECT_EQ(browse.browseFolder(9, "Pick", "/srv/start"), "/srv");
    EXPECT_EQ(browse.browseStartFolder(), "/srv/start\0"s);
    EXPECT_EQ(dialog.window.sent,
              (std::vector<std::pair<std::string, std::string>>{
                  {"selection", "/srv/start"}, {"status", "/srv/a"}, {"status", "/srv"}}));
    EXPECT_EQ(dialog.results, (std::vector<int>{0, 0, 0, 0}));
}

TEST(FolderBrowse, TheCallbackIgnoresOtherMessagesAndFailures) {
    test::ScriptedFolderDialog dialog;
    filelist::FolderBrowse browse(dialog);
    // With no scripted answer the dialog acts as cancelled, and browseFolder returns an empty
    // text.
    EXPECT_EQ(browse.browseFolder(0, "Output Path", "/a"), "");
    test::RecordingFolderWindow window;
    // Other message numbers, or an empty path, send nothing to the window.
    EXPECT_EQ(browse.folderBrowseCallback(window, 3, "/x", 0), 0);
    EXPECT_EQ(browse.folderBrowseCallback(window, 0, "", 0), 0);
    EXPECT_TRUE(window.sent.empty());
    // Even when the window reports failure, the callback still returns 0.
    window.fail = true;
    EXPECT_EQ(browse.folderBrowseCallback(window, 1, "", 0), 0);
    EXPECT_EQ(browse.folderBrowseCallback(window, 2, "/x", 0), 0);
}

} // namespace
