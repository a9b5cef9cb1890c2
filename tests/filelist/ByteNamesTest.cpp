// File names are bytes. Names that are not UTF-8 travel from the command line, drops and the
// open dialog through the real window's list to the real codec unchanged, and the movie shows
// them decoded. The open dialog shows audio files whatever the letter case of their extension.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <set>

#include "adapters/qt/QtFileDialogs.h"
#include "converter/conversion/ConversionQueue.h"
#include "converter/filelist/FileList.h"
#include "converter/startup/CommandLine.h"
#include "tests/conversion/ConversionTestSupport.h"
#include "tests/support/InstallMovie.h"
#include "tests/support/UnusedParts.h"
#include "tests/support/WindowHarness.h"

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

using Items = std::vector<std::string>;

// How Qt and the movie show a byte that is no part of valid UTF-8.
const std::string replacement = "\xEF\xBF\xBD";

Items itemsOf(const window::ListControl& list) {
    Items items;
    for (int n = 1; n <= list.count(); ++n)
        items.push_back(list.itemText(n));
    return items;
}

QString spelledByQt(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Answers every message box a Qt dialog opens while it lives, noting the texts.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start(20);
    }
    Items texts;

private:
    QTimer timer_;
};

class ByteNames : public ::testing::Test, public test::WindowHarness {
protected:
    void SetUp() override {
        test::installMovie(programFolder);
        fs::create_directory(in);
        general.attachMainForm(form);
        window.lstFiles().setDropHandler(
            [this](const Items& files) { list.onFilesDropped(files); });
    }

    // A short real WAV file in `in`, under exactly these bytes.
    std::string wav(const std::string& name) {
        return conversion::test::makeWav(in / name, 4410, 2, 44100);
    }

    // Converts the list, then expects an MP3 file of each base name in `in` and no message.
    void convertExpecting(const Items& baseNames) {
        form.onMovieCommand("startconversion", "");
        for (const auto& shown : messages.shown)
            ADD_FAILURE() << "message: " << shown.text;
        for (const std::string& base : baseNames) {
            const std::string output = (in / (base + ".mp3")).string();
            ASSERT_TRUE(fs::exists(output)) << output;
            EXPECT_EQ(conversion::test::decodeWithFfmpeg(output).codec, "mp3") << output;
        }
    }

    // The text of a drag's "text/uri-list", as a file manager sends it.
    static QByteArray uriList(const std::vector<QByteArray>& uris) {
        QByteArray list;
        for (const QByteArray& uri : uris)
            list += uri + "\r\n";
        return list;
    }
    static QByteArray encoded(const std::string& path) {
        return QByteArray::fromStdString(path).toPercentEncoding("/");
    }

    // Drops the data on the movie as a real drag does: enter first, then the drop.
    void dropOnTheMovie(const QMimeData& data) {
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&window.flash(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&window.flash(), &drop);
    }

    fs::path in = dir / "in";
    // As the program wires it, with Qt's own open dialog.
    qt::QtOpenFileDialog openDialog{&window};
    filelist::FileList list{window.lstFiles(), window.flash(), openDialog, messages};
    test::UnusedOutputFolder outputFolder;
    window::QueueWindow queueWindow{window.lstFiles(), window.flash(), window.Pro(),
                                    window.ProAll()};
    qt::QtEventLoop events;
    conversion::ConversionQueue queue{run, queueWindow, messages, events, general.settings()};
    window::frmMain form{general,  mainControls, run,      {list, outputFolder, queue},
                         messages, process,      {1, 0, 0}};
};

TEST_F(ByteNames, NamesFromTheCommandLineKeepTheirBytesToTheOutput) {
    // Two names Qt spells alike are two files; the same bytes twice are one.
    const std::string a = wav("\xff\xfe.wav"), b = wav("\xfe\xff.wav");
    const char* argv[] = {"arvelle", a.c_str(), b.c_str(), a.c_str()};
    general.main(startup::fileNamesFromArguments(4, argv));
    ASSERT_NE(window.flash().movieRoot(), nullptr);

    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{a, b}));
    const std::string shown = in.string() + "/" + replacement + replacement + ".wav";
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.fileString"), shown + "|" + shown);
    convertExpecting({"\xff\xfe", "\xfe\xff"});
}

TEST_F(ByteNames, DroppedNamesKeepTheirBytesToTheOutput) {
    const std::string a = wav("\xff\xfe.wav"), b = wav("caf\xe9 #1%.WAV");
    general.main({});
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 uriList({"file://" + encoded(a), "file://localhost" + encoded(b),
                          "# a comment line", "file://elsewhere.invalid" + encoded(a)}));
    dropOnTheMovie(data);

    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{a, b}));
    form.onMovieCommand("userpressok", "");
    EXPECT_EQ(window.flash().GetVariable("_root.mainData.fileString"),
              in.string() + "/" + replacement + replacement + ".wav|" + in.string() + "/caf" +
                  replacement + " #1%.WAV");
    convertExpecting({"\xff\xfe", "caf\xe9 #1%"});
}

TEST_F(ByteNames, TheOpenDialogAnswersTheBytesOfNamesQtSpellsOtherwise) {
    const std::string a = wav("\xff\xfe.wav"), b = wav("caf\xe9.wav");
    wav("plain.wav");
    general.main({});
    MessageBoxAnswerer boxes;
    openDialog.onOpen = [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(in.string()));
        // The names as the dialog spells them, which is what it answers when they are chosen.
        QStringList typed;
        for (const std::string& path : {a, b})
            typed << QLatin1Char('"') + spelledByQt(fs::path(path).filename().string()) +
                         QLatin1Char('"');
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(typed.join(QLatin1Char(' ')));
        static_cast<QDialog&>(dialog).accept();
        if (dialog.isVisible())
            dialog.reject();
    };
    form.onMovieCommand("addfile", "");

    EXPECT_EQ(boxes.texts, Items{});
    EXPECT_EQ(itemsOf(window.lstFiles()), (Items{a, b}));
    convertExpecting({"\xff\xfe", "caf\xe9"});
}

TEST_F(ByteNames, TheOpenDialogRefusesANameThatStandsForSeveralFiles) {
    const std::string a = wav("\xff.wav");
    wav("\xfe.wav");
    general.main({});
    MessageBoxAnswerer boxes;
    bool stayedOpen = false;
    openDialog.onOpen = [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(in.string()));
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(spelledByQt(fs::path(a).filename().string()));
        static_cast<QDialog&>(dialog).accept();
        stayedOpen = dialog.isVisible();
        dialog.reject();
    };
    form.onMovieCommand("addfile", "");

    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("stands for 2 files in \"" + in.string() + "\""),
              std::string::npos)
        << boxes.texts[0];
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(window.lstFiles().count(), 0);
}

TEST_F(ByteNames, TheOpenDialogShowsAudioFilesWhateverTheCaseOfTheirExtension) {
    const std::set<std::string> audio{"SONG.WAV", "Track.Mp3", "low.wav", "Clip.mP2"};
    general.main({});

    // Qt's own matcher ignores letter case unless told otherwise; another may not. Each case
    // has a folder of its own, which the dialog reads afresh under its rule.
    for (const bool minded : {false, true}) {
        SCOPED_TRACE(minded ? "a matcher that minds letter case" : "Qt's default matcher");
        const fs::path files = in / (minded ? "minded" : "default");
        fs::create_directory(files);
        for (const char* name : {"SONG.WAV", "Track.Mp3", "low.wav", "Clip.mP2", "notes.txt"})
            test::writeFile(files / name, "x");
        const QString folder = QString::fromStdString(files.string());
        std::set<std::string> shown;
        QString visibleFilter;
        openDialog.onOpen = [&](QFileDialog& dialog) {
            if (minded)
                dialog.setFilter(dialog.filter() | QDir::CaseSensitive);
            auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
            if (!view) {
                ADD_FAILURE() << "the dialog has no list view";
                dialog.reject();
                return;
            }
            dialog.setDirectory(folder);
            // The folder is read in the background; too few rows after the wait is the failure
            // below.
            auto rows = [&] { return view->model()->rowCount(view->rootIndex()); };
            (void)QTest::qWaitFor([&] { return rows() >= int(audio.size()); }, 3000);
            for (int row = 0; row < rows(); ++row) {
                if (!view->isRowHidden(row))
                    shown.insert(view->model()
                                     ->index(row, 0, view->rootIndex())
                                     .data()
                                     .toString()
                                     .toStdString());
            }
            visibleFilter =
                dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
            dialog.reject();
        };
        form.onMovieCommand("addfile", "");
        EXPECT_EQ(shown, audio);
        EXPECT_EQ(visibleFilter, "All Supported files (*.wav;*.mp1;*.mp2;*.mp3;*.mpg;)");
    }
}

} // namespace
