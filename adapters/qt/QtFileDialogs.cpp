#include "adapters/qt/QtFileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

namespace kestrova::qt {
namespace {

std::string nativeText(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromNative(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The folder part of an absolute, clean path ("" for a file in the root).
QString folderOf(const QString& path) {
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

} // namespace

QStringList QtOpenFileDialog::nameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed();
        if (name.isEmpty() && patterns.isEmpty())
            continue;
        entries << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return entries;
}

std::string QtOpenFileDialog::resultText(const QStringList& files) {
    if (files.isEmpty())
        return {};
    QStringList clean;
    for (const QString& file : files)
        clean << QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    if (clean.size() == 1)
        return nativeText(clean.front());

    // The deepest folder that holds every file.
    QString folder = folderOf(clean.front());
    auto holds = [](const QString& folder, const QString& path) {
        return folder.isEmpty() || path.startsWith(folder + QLatin1Char('/'));
    };
    for (const QString& path : clean) {
        while (!holds(folder, path))
            folder = folderOf(folder);
    }
    std::string result = nativeText(folder);
    for (const QString& path : clean) {
        result += '\0';
        result += nativeText(path.mid(folder.size() + 1));
    }
    return result;
}

std::string QtOpenFileDialog::showOpen(const Request& request) {
    QFileDialog dialog(owner_, QString::fromStdString(request.title));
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
