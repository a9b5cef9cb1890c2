#include "adapters/qt/QtFileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kestrova::qt {
namespace {

std::string nativeText(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromNative(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folder part of an absolute path ("" for a file in the root).
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

bool entryExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// What an absolute, clean path as Qt spells it names on disk.
struct ExactName {
    enum Kind { Found, Missing, Ambiguous } kind = Missing;
    std::string path;    // Found: the exact bytes. Ambiguous: the folder of the look-alikes.
    QString name;        // Ambiguous: the name they all show
    std::size_t count{}; // Ambiguous: how many they are
};

ExactName exactName(const QString& path) {
    if (std::string direct = nativeText(path); entryExists(direct))
        return {ExactName::Found, std::move(direct), {}, 0};
    // Component by component: only the ones Qt could not spell need their folder listed.
    std::string exact;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const std::string named = exact + '/' + nativeText(part);
        if (entryExists(named)) {
            exact = named;
            continue;
        }
        const std::string folder = exact.empty() ? std::string("/") : exact;
        std::vector<std::string> alike;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            std::string name = entry->path().filename().string();
            if (fromNative(name) == part)
                alike.push_back(std::move(name));
        }
        if (alike.empty())
            return {};
        if (alike.size() > 1)
            return {ExactName::Ambiguous, folder, part, alike.size()};
        exact += '/' + alike.front();
    }
    return {ExactName::Found, exact.empty() ? std::string("/") : exact, {}, 0};
}

// Qt's file dialog, whose Open also takes names that exist only under bytes Qt cannot spell:
// its own check looks for the spelling and would call them missing.
class ExactNameFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        if (takesRespelledNames())
            QDialog::accept();
    }

private:
    // True when every chosen name exists, one at least only under other bytes; otherwise Qt's
    // own Open has run (it opens a folder, tells what is missing, or closes) or the user has
    // been told why nothing was chosen.
    bool takesRespelledNames() {
        if (fileMode() != ExistingFile && fileMode() != ExistingFiles) {
            QFileDialog::accept();
            return false;
        }
        bool respelled = false;
        for (const QString& file : selectedFiles()) {
            const QFileInfo info(file);
            if (info.exists()) {
                if (info.isDir()) {
                    QFileDialog::accept(); // it opens the folder
                    return false;
                }
                continue;
            }
            const ExactName exact = exactName(cleanAbsolute(file));
            if (exact.kind == ExactName::Ambiguous) {
                QMessageBox::warning(
                    this, windowTitle(),
                    QStringLiteral("%1\nThis name stands for %2 files in \"%3\": their names are "
                                   "not valid UTF-8 text and show alike here, so which one was "
                                   "meant cannot be told. None was chosen.\n\nDrop the file on "
                                   "the window instead, or rename it.")
                        .arg(exact.name)
                        .arg(exact.count)
                        .arg(fromNative(exact.path)));
                return false;
            }
            if (exact.kind == ExactName::Missing || isFolder(exact.path)) {
                QFileDialog::accept(); // it tells what is missing
                return false;
            }
            respelled = true;
        }
        if (!respelled)
            QFileDialog::accept();
        return respelled;
    }
};

// "*.wav" as "*.[wW][aA][vV]". A pattern with classes of its own stays as it is.
QString inAnyLetterCase(const QString& pattern) {
    if (pattern.contains(QLatin1Char('[')))
        return pattern;
    QString result;
    for (const QChar c : pattern) {
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (letter)
            result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            result += c;
    }
    return result;
}

} // namespace

QStringList QtOpenFileDialog::nameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Qt's dialog may match case-sensitively, and "SONG.WAV" is a WAV file all the same.
        for (QString& pattern : patterns)
            pattern = inAnyLetterCase(pattern.trimmed());
        if (name.isEmpty() && patterns.isEmpty())
            continue;
        entries << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return entries;
}

std::string QtOpenFileDialog::resultText(const QStringList& files) {
    if (files.isEmpty())
        return {};
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& file : files) {
        const QString clean = cleanAbsolute(file);
        ExactName exact = exactName(clean);
        paths.push_back(exact.kind == ExactName::Found ? std::move(exact.path) : nativeText(clean));
    }
    if (paths.size() == 1)
        return paths.front();

    // The deepest folder that holds every file. '/' is never part of another character's
    // bytes, so the bytes can be cut at it whatever the names' encoding.
    std::string folder = folderOf(paths.front());
    auto holds = [](const std::string& base, const std::string& path) {
        return base.empty() || path.starts_with(base + '/');
    };
    for (const std::string& path : paths) {
        while (!holds(folder, path))
            folder = folderOf(folder);
    }
    std::string result = folder;
    for (const std::string& path : paths) {
        result += '\0';
        result.append(path, folder.size() + 1);
    }
    return result;
}

std::string QtOpenFileDialog::showOpen(const Request& request) {
    ExactNameFileDialog dialog(owner_, QString::fromStdString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The entry shows its visible name as given; the patterns stay hidden.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((request.flags & allowMultiSelect) ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters(request.filter));
    if (!request.fileName.empty())
        dialog.selectFile(fromNative(request.fileName));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (onOpen)
        QTimer::singleShot(0, &dialog, [this, &dialog] { onOpen(dialog); });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return resultText(dialog.selectedFiles());
}

namespace {

class OpenFolderDialog final : public filelist::FolderDialog::Window {
public:
    OpenFolderDialog(QFileDialog& dialog, QString& status) : dialog_(dialog), status_(status) {}
    void setSelection(const std::string& path) override {
        if (path.empty())
            return;
        const QString folder = fromNative(path);
        if (QFileInfo(folder).isDir())
            dialog_.setDirectory(folder);
    }
    void setStatusText(const std::string& text) override {
        // The dialog has no status line (the request has no BIF_STATUSTEXT): kept, not shown.
        status_ = fromNative(text);
    }

private:
    QFileDialog& dialog_;
    QString& status_;
};

} // namespace

std::optional<std::string> QtFolderDialog::browse(const Request& request) {
    QWidget* owner = request.owner != 0 ? widgetOf(request.owner) : fallbackOwner_.data();
    QFileDialog dialog(owner, QString::fromStdString(request.prompt));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setWindowModality(Qt::ApplicationModal);
    statusText_.clear();

    OpenFolderDialog window(dialog, statusText_);
    if (request.callback) {
        // "Opened": as soon as the dialog's loop runs. "Selection changed": every change of the
        // folder shown or of the folder selected in it.
        QTimer::singleShot(0, &dialog,
                           [&] { request.callback(window, BFFM_INITIALIZED, {}, request.data); });
        auto changed = [&](const QString& path) {
            const QFileInfo info(path);
            const std::string selected =
                info.isDir() ? nativeText(QDir::cleanPath(info.absoluteFilePath())) : std::string();
            request.callback(window, BFFM_SELCHANGED, selected, request.data);
        };
        QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, changed);
        QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, changed);
    }
    if (onOpen)
        QTimer::singleShot(0, &dialog, [this, &dialog] { onOpen(dialog); });

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    const QFileInfo info(chosen.front());
    if (!info.isDir())
        return std::nullopt;
    // cleanPath drops a trailing separator except the root's.
    return nativeText(QDir::cleanPath(info.absoluteFilePath()));
}

} // namespace kestrova::qt
