// The file list in the real window with the real movie (offscreen): the push order, a list of
// 20,000 items, the command line, drops, and smoke tests of the two Qt dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/qt/QtFileDialogs.h"
#include "adapters/qt/QtMainWindow.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/filelist/FileList.h"
#include "converter/filelist/OutputFolder.h"
#include "converter/startup/CommandLine.h"
#include "converter/window/frmMain.h"
#include "tests/support/InstallMovie.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowHarness.h"

using namespace kestrova;
using namespace std::string_literals;

namespace {

using Items = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Elapsed time since start, in fractional milliseconds on the steady clock.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Passes everything to the real player and notes the names of the variables set, in order.
class RecordingPlayer final : public window::MoviePlayer {
public:
    explicit RecordingPlayer(window::MoviePlayer& real) : real_(real) {}
    void setEvents(Events* events) override { real_.setEvents(events); }
    void setWidth(float t) override { real_.setWidth(t); }
    void setHeight(float t) override { real_.setHeight(t); }
    void setTop(float t) override { real_.setTop(t); }
    void setLeft(float t) override { real_.setLeft(t); }
    void LoadMovie(int layer, const std::string& path) override { real_.LoadMovie(layer, path); }
    // The name is recorded before forwarding, and only the real call is timed, so setMilliseconds
    // adds up time spent in the movie alone.
    void SetVariable(const std::string& name, const std::string& value) override {
        names.push_back(name);
        const auto start = Clock::now();
        real_.SetVariable(name, value);
        setMilliseconds += millisecondsSince(start);
    }
    // Reads are forwarded without being recorded, so names lists sets only.
    std::string GetVariable(const std::string& name) override { return real_.GetVariable(name); }
    Items names;
    double setMilliseconds = 0; // time spent in the movie's SetVariable

private:
    window::MoviePlayer& real_;
};

Items itemsOf(const window::ListControl& list) {
    Items items;
    for (int n = 1; n <= list.count(); ++n)
        items.push_back(list.itemText(n));
    return items;
}

// Members used here without a declaration, such as window, general, messages, run and dir, come
// from test::WindowHarness.
class RealWindow : public ::testing::Test, public test::WindowHarness {
protected:
    void SetUp() override {
        // The movie is installed into the program folder before the form is attached and before
        // any test calls general.main.
        test::installMovie(programFolder);
        // FILELIST_TEST_MOVIE names another root document to try (the real one is the default).
        if (const char* movie = std::getenv("FILELIST_TEST_MOVIE"); movie && *movie)
            std::filesystem::copy_file(movie, programFolder / "mp3towav.swf",
                                       std::filesystem::copy_options::overwrite_existing);
        // The drop handler is connected here, as the program does, because the list control knows
        // nothing of FileList by itself.
        general.attachMainForm(form);
        // As the program wires it.
        window.lstFiles().setDropHandler(
            [this](const std::vector<std::string>& files) { list.onFilesDropped(files); });
    }

    // Tests treat a null root as a failed load and print loadErrors.
    QObject* root() { return window.flash().movieRoot(); }

    // The item count of every list view in the movie.
    std::vector<int> listViewCounts() {
        // Searches every descendant of the movie's root for QQuickListView objects and reads their
        // count property; without a root the result is empty.
        std::vector<int> counts;
        if (!root())
            return counts;
        for (QObject* child : root()->findChildren<QObject*>()) {
            if (child->inherits("QQuickListView"))
                counts.push_back(child->property("count").toInt());
        }
        return counts;
    }
    QObject* listViewWith(int count) {
        // Uses root() without a null check, so callers must have asserted a root first.
        for (QObject* child : root()->findChildren<QObject*>()) {
            if (child->inherits("QQuickListView") && child->property("count").toInt() == count)
                return child;
        }
        return nullptr;
    }
    bool showsListOf(int count) {
        const auto counts = listViewCounts();
        return std::find(counts.begin(), counts.end(), count) != counts.end();
    }

    // The list and output folder talk to the recording player, which forwards to the real movie,
    // so their sets are noted while test reads go straight to the movie.
    RecordingPlayer player{window.flash()};
    test::ScriptedOpenDialog openDialog;
    filelist::FileList list{window.lstFiles(), player, openDialog, messages};
    qt::QtFolderDialog folderDialog{&window};
    filelist::OutputFolder output{general.settings(), player, folderDialog,
                                  qt::QtFolderDialog::handleOf(&window)};
    test::UnusedQueue queue; // the run is not these tests' concern
    // The form gets the file list and output folder built above, so commands sent to it act on
    // these same objects.
    window::frmMain form{general,  mainControls, run,      {list, output, queue},
                         messages, process,      {1, 0, 0}};
};

TEST_F(RealWindow, EveryPushSetsFileStringThenNewListUpdate) {
    general.main({});
    ASSERT_NE(root(), nullptr) << window.flash().loadErrors().join("\n").toStdString();
    // Clearing drops any sets made during start-up, so only the pushes below are compared.
    player.names.clear();

    // The second answer is kept for the later showing.
    openDialog.answers = {"/music\0a.wav\0b c.mp3"s, "/music/d.wav"};
    list.addFilesFromDialog();
    EXPECT_EQ(player.names, (Items{"_root.mainData.fileString", "_root.mainData.newListUpdate"}));
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.fileString"),
              "/music/a.wav|/music/b c.mp3");
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.newListUpdate"), "2");
    EXPECT_TRUE(showsListOf(2));

    list.addFilesFromDialog();
    // Set on the real movie, bypassing the recorder; row 1 is the second item, "/music/b c.mp3".
    window.flash().SetVariable("_root.currItem", "1");
    list.removeCurrentFile();
    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{"/music/a.wav", "/music/d.wav"}));
    EXPECT_EQ(player.names, (Items{"_root.mainData.fileString", "_root.mainData.newListUpdate",
                                   "_root.mainData.fileString", "_root.mainData.newListUpdate",
                                   "_root.mainData.fileString", "_root.mainData.newListUpdate"}));
    EXPECT_TRUE(showsListOf(2));

    list.clearFileList();
    EXPECT_EQ(player.names.back(), "_root.mainData.clearList");
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.clearList"), "true");
    EXPECT_TRUE(showsListOf(0));
}

TEST_F(RealWindow, TwentyThousandItemsThroughTheDialogPath) {
    // The window is shown and exposed so that the movie's list view gets a real size to lay out
    // and scroll.
    general.main({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(root(), nullptr);
    constexpr int total = 20000;
    auto name = [](int n) {
        char text[32];
        std::snprintf(text, sizeof text, "track-%05d.wav", n);
        return std::string(text);
    };
    const std::string folder = "/home/listener/Music/Collected Albums";

    // One result text of all 20,000 names, past the dialog's 9000-character limit, handed
    // straight to the path that follows the dialog: split, add, push.
    std::string result = folder;
    for (int n = 0; n < total; ++n)
        result += '\0' + name(n);
    // The timing covers splitting, adding and the one push that addFileArray ends with.
    auto start = Clock::now();
    const Items paths = filelist::FileList::GetArrayOfFilenames(result);
    list.addFileArray(paths);
    const double addAndPush = millisecondsSince(start);
    ASSERT_EQ(window.lstFiles().count(), total);
    EXPECT_EQ(window.lstFiles().itemText(total), folder + "/" + name(total - 1));
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.newListUpdate"), "20000");

    start = Clock::now();
    // A second push of the same 20,000 items, timed alone.
    list.updateFlashList();
    const double pushOnly = millisecondsSince(start);

    // The view is found by its count, because the movie may hold other list views.
    QObject* view = listViewWith(total);
    ASSERT_NE(view, nullptr) << "no list view of the movie shows 20000 rows";
    // The movie may still be laying out or animating its list area.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("height").toDouble() > 0; }, 3000));
    start = Clock::now();
    // positionViewAtEnd is invoked by name on the QML view, and the test waits for atYEnd.
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("atYEnd").toBool(); }, 2000));
    const double scroll = millisecondsSince(start);
    // contentY above 1000 shows that the view really moved. On failure the message prints the
    // geometry that decides it.
    EXPECT_GT(view->property("contentY").toDouble(), 1000.0)
        << "view height " << view->property("height").toDouble() << ", content height "
        << view->property("contentHeight").toDouble() << ", visible "
        << view->property("visible").toBool() << ", originY "
        << view->property("originY").toDouble();
    EXPECT_TRUE(view->property("atYEnd").toBool());

    // The same list through the dialog itself, as many results of at most 9000 characters.
    list.clearFileList();
    std::deque<std::string> answers;
    std::string chunk = folder;
    // A new chunk starts when the next piece would pass maxDialogResult, and each chunk starts
    // with the folder again. Example: the folder has 37 characters and each piece 16 (a NUL and
    // "track-nnnnn.wav"), so a chunk holds 560 names, 8997 characters, and 20,000 names need 36
    // chunks.
    for (int n = 0; n < total; ++n) {
        const std::string piece = '\0' + name(n);
        if (chunk.size() + piece.size() > filelist::FileList::maxDialogResult) {
            answers.push_back(chunk);
            chunk = folder;
        }
        chunk += piece;
    }
    answers.push_back(chunk);
    const auto dialogs = answers.size();
    openDialog.answers = std::move(answers);
    // Reset so that inTheMovie counts only the sets made by the dialog showings below.
    player.setMilliseconds = 0;
    start = Clock::now();
    for (std::size_t i = 0; i < dialogs; ++i)
        list.addFilesFromDialog();
    const double throughDialogs = millisecondsSince(start);
    const double inTheMovie = player.setMilliseconds;
    EXPECT_EQ(window.lstFiles().count(), total);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(showsListOf(total));

    // The figures are printed for people reading the log, and RecordProperty also writes them into
    // gtest's XML report.
    std::cout << "[ figures  ] 20000 items: split+add+push " << addAndPush << " ms; push alone "
              << pushOnly << " ms; scroll to end " << scroll << " ms; through " << dialogs
              << " dialog results of <= 9000 characters (a push each) " << throughDialogs
              << " ms, of which in the movie's SetVariable " << inTheMovie << " ms\n";
    RecordProperty("addAndPushMs", std::to_string(addAndPush));
    RecordProperty("pushOnlyMs", std::to_string(pushOnly));
    RecordProperty("throughDialogsMs", std::to_string(throughDialogs));
}

TEST_F(RealWindow, StartedWithARepeatedNameTheWindowShowsTwoItemsInOrder) {
    // arvelle a.wav "b c.mp3" a.wav: the shell hands over three arguments, which start-up
    // makes full paths from the folder the program was started in.
    const char* argv[] = {"arvelle", "a.wav", "b c.mp3", "a.wav"};
    // The repeated a.wav is listed once, and start-up pushes a single time.
    general.main(startup::fileNamesFromArguments(4, argv));
    ASSERT_NE(root(), nullptr);
    // The expected paths are built from the current folder and normalized, which is the form the
    // items are compared in.
    const std::string a = (std::filesystem::current_path() / "a.wav").lexically_normal().string();
    const std::string bc =
        (std::filesystem::current_path() / "b c.mp3").lexically_normal().string();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{a, bc}));
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.fileString"), a + "|" + bc);
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.newListUpdate"), "2");
    EXPECT_EQ(player.names, (Items{"_root.mainData.fileString", "_root.mainData.newListUpdate"}));
    EXPECT_TRUE(showsListOf(2));
}

TEST_F(RealWindow, WithoutNamesTheListIsNotPushedAtStart) {
    general.main({});
    // Start-up without names sets nothing on the movie and leaves the list empty.
    EXPECT_TRUE(player.names.empty());
    EXPECT_EQ(window.lstFiles().count(), 0);
}

TEST_F(RealWindow, FilesDroppedOnTheMovieJoinTheListAndShowAtTheNextPush) {
    general.main({});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/music/a b.wav"), QUrl("https://example.invalid/x.mp3"),
                  QUrl::fromLocalFile("/music/c.MP3"), QUrl::fromLocalFile("/music/d.mpg")});
    // The drag-enter event is sent before each drop, as in a real drag over the movie.
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window.flash(), &enter);
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window.flash(), &drop);
    // The https URL is not a local file and the .mpg is not an accepted type, so only two of the
    // four are listed, and no push follows.
    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{"/music/a b.wav", "/music/c.MP3"}));
    EXPECT_TRUE(player.names.empty());
    // The same drop again: duplicates.
    QDragEnterEvent again(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window.flash(), &again);
    QDropEvent secondDrop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window.flash(), &secondDrop);
    EXPECT_EQ(window.lstFiles().count(), 4);
    // userpressok pushes all four items, repeats included, in the order they were dropped.
    form.onMovieCommand("userpressok", "");
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.fileString"),
              "/music/a b.wav|/music/c.MP3|/music/a b.wav|/music/c.MP3");
}

// ---- The Qt dialogs themselves (smoke tests) -------------------------------------------

TEST_F(RealWindow, TheOpenDialogIsQtsOwnModalFileDialog) {
    test::writeFile(dir / "a.wav", "x");
    test::writeFile(dir / "b c.mp3", "x");
    // A real Qt dialog, made to choose files through its onOpen hook instead of by hand.
    qt::QtOpenFileDialog real(&window);
    filelist::FileList withReal(window.lstFiles(), player, real, messages);

    QString title, visibleFilter;
    QStringList filters;
    QFileDialog::FileMode mode{};
    QWidget* owner = nullptr;
    bool modal = false;
    // The hook records the dialog's settings, points it at the temporary folder, types two quoted
    // names into its file-name field and accepts.
    real.onOpen = [&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        filters = dialog.nameFilters();
        mode = dialog.fileMode();
        owner = dialog.parentWidget();
        modal = dialog.isModal();
        if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            visibleFilter = combo->currentText();
        dialog.setDirectory(QString::fromStdString(dir.path().string()));
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("\"a.wav\" \"b c.mp3\""));
        static_cast<QDialog&>(dialog).accept();
    };
    withReal.addFilesFromDialog();
    EXPECT_EQ(title, "Open Input Audio or Video File");
    // The filter text is turned into Qt's form, with each letter of an extension written in both
    // cases so that matching ignores case.
    EXPECT_EQ(filters, (QStringList{"All Supported files (*.wav;*.mp1;*.mp2;*.mp3;*.mpg;) "
                                    "(*.[wW][aA][vV] *.[mM][pP]1 *.[mM][pP]2 *.[mM][pP]3 "
                                    "*.[mM][pP][gG])"}));
    EXPECT_EQ(visibleFilter, "All Supported files (*.wav;*.mp1;*.mp2;*.mp3;*.mpg;)");
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(owner, &window);
    EXPECT_TRUE(modal);
    const std::string folder = dir.path().string();
    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{folder + "/a.wav", folder + "/b c.mp3"}));

    // One file: its full path. Cancel: nothing.
    real.onOpen = [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(folder));
        dialog.selectFile(QStringLiteral("a.wav"));
        static_cast<QDialog&>(dialog).accept();
    };
    // showOpen returns the full path of a single chosen file, and an empty text when the dialog is
    // rejected.
    EXPECT_EQ(real.showOpen({}), folder + "/a.wav");
    real.onOpen = [](QFileDialog& dialog) { dialog.reject(); };
    EXPECT_EQ(real.showOpen({}), "");
}

TEST(QtOpenFileDialogText, TheResultTextHasTheFormTheListReads) {
    using D = qt::QtOpenFileDialog;
    // resultText gives the shared folder, then each name relative to it after a NUL. One path is
    // returned whole. When the only shared folder is the root, the folder text is empty, and "/mu"
    // next to "/music" shows that folders are compared whole, not letter by letter.
    EXPECT_EQ(D::resultText({}), "");
    EXPECT_EQ(D::resultText({"/m/a.wav"}), "/m/a.wav");
    EXPECT_EQ(D::resultText({"/m/a.wav", "/m/b.mp3"}), "/m\0a.wav\0b.mp3"s);
    EXPECT_EQ(D::resultText({"/a.wav", "/b.mp3"}), "\0a.wav\0b.mp3"s);
    EXPECT_EQ(D::resultText({"/m/x/a.wav", "/m/y/b.mp3"}), "/m\0x/a.wav\0y/b.mp3"s);
    EXPECT_EQ(D::resultText({"/mu/a.wav", "/music/b.mp3"}), "\0mu/a.wav\0music/b.mp3"s);
    // Each description and pattern pair becomes "description (patterns)". Letters get both cases,
    // while a bracket set already present, [ab], is kept as it is.
    EXPECT_EQ(D::nameFilters("A (*.x;*.y;)|*.x;*.y;|B|*.z|C|*.[ab]|"),
              (QStringList{"A (*.x;*.y;) (*.[xX] *.[yY])", "B (*.[zZ])", "C (*.[ab])"}));
    for (const auto& text :
         {D::resultText({"/m/a.wav", "/m/b.mp3"}), D::resultText({"/a.wav", "/b.mp3"}),
          D::resultText({"/m/x/a.wav", "/m/y/b.mp3"})}) {
        // Round trip: splitting puts "/" between the folder and each name, so an empty folder text
        // gives "/a.wav" with no doubled slash.
        const auto paths = filelist::FileList::GetArrayOfFilenames(text);
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0].front(), '/');
        EXPECT_EQ(paths[0].find("//"), std::string::npos);
    }
}

TEST_F(RealWindow, TheFolderDialogIsQtsOwnModalFolderDialog) {
    general.main({});
    general.settings().mainDecodePath = "/before";
    std::filesystem::create_directory(dir / "out");
    const std::string out = (dir / "out").string();

    QString title;
    QFileDialog::FileMode mode{};
    bool dirsOnly = false, modal = false;
    QWidget* owner = nullptr;
    QString statusAfterMissing = "unset";
    // The hook emits the two signals a user would cause. For a folder that does not exist the
    // offered status stays empty, while entering the output folder offers its path.
    folderDialog.onOpen = [&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        mode = dialog.fileMode();
        dirsOnly = dialog.testOption(QFileDialog::ShowDirsOnly);
        owner = dialog.parentWidget();
        modal = dialog.isModal();
        dialog.setDirectory(QString::fromStdString(out) + "/");
        // What the dialog raises when the user enters a folder or selects one.
        emit dialog.currentChanged(QString::fromStdString((dir / "missing").string()));
        statusAfterMissing = folderDialog.statusText();
        emit dialog.directoryEntered(QString::fromStdString(out) + "/");
        static_cast<QDialog&>(dialog).accept();
    };
    player.names.clear();
    form.onMovieCommand("browse", "");
    EXPECT_EQ(title, "Output Path");
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_TRUE(dirsOnly);
    EXPECT_EQ(owner, &window);
    EXPECT_TRUE(modal);
    // The chosen folder is stored without the trailing slash it was entered with.
    EXPECT_EQ(general.settings().mainDecodePath, out);
    EXPECT_EQ(player.names, (Items{"_root.browseText", "_root.mainOutPath"}));
    EXPECT_EQ(window.flash().GetVariable("_root.browseText"), out);
    EXPECT_EQ(window.flash().GetVariable("_root.mainOutPath"), out);
    // The selection-changed event reached the callback, which offered the path.
    EXPECT_EQ(folderDialog.statusText().toStdString(), out);
    EXPECT_EQ(statusAfterMissing, ""); // no folder of the file system: nothing offered

    folderDialog.onOpen = [](QFileDialog& dialog) {
        dialog.setDirectory(QStringLiteral("/"));
        static_cast<QDialog&>(dialog).accept();
    };
    form.onMovieCommand("browse", "");
    // The root folder is kept as "/".
    EXPECT_EQ(general.settings().mainDecodePath, "/");

    folderDialog.onOpen = [](QFileDialog& dialog) { dialog.reject(); };
    player.names.clear();
    // A rejected dialog keeps the folder, yet both variables are sent again.
    form.onMovieCommand("browse", "");
    EXPECT_EQ(general.settings().mainDecodePath, "/");
    EXPECT_EQ(player.names, (Items{"_root.browseText", "_root.mainOutPath"}));
    EXPECT_EQ(window.flash().GetVariable("_root.browseText"), "/");

    // A start folder handed to browseFolder is selected when the dialog opens.
    QString opened;
    folderDialog.onOpen = [&](QFileDialog& dialog) {
        opened = dialog.directory().absolutePath();
        dialog.reject();
    };
    // A start folder given to browseFolder is where the dialog opens, and a rejection returns an
    // empty text.
    EXPECT_EQ(output.folderBrowse().browseFolder(0, "Output Path", out), "");
    EXPECT_EQ(opened.toStdString(), out);
}

} // namespace
