#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/window/Dialogs.h"

class QFileDialog;

namespace kestrova::qt {

// The open-file dialog: Qt's own file dialog (not the desktop's), modal to its owner, in open
// mode. It answers the text the core's OpenFileDialog describes, with every name in the exact
// bytes it has on disk: Qt shows a name that is not UTF-8 with U+FFFD in place of its bad bytes,
// and such a name is turned back into the one entry of its folder that shows so. When two or
// more entries show alike, the dialog says so and stays open.
class QtOpenFileDialog final : public filelist::OpenFileDialog {
public:
    explicit QtOpenFileDialog(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    std::string showOpen(const Request& request) override;

    // "name|patterns|name|patterns|" to Qt's entries: each visible name as given, then its
    // patterns in parentheses with blanks between them, which Qt reads and hides. Letters in
    // patterns match either case ("*.wav" becomes "*.[wW][aA][vV]").
    static QStringList nameFilters(const std::string& filter);
    // The chosen files as the result text: one full path, or the folder they share (without a
    // trailing separator: the root is "") and a NUL before each name relative to it. Names are
    // the entries' exact bytes where the file system has them; others stay as Qt spells them.
    static std::string resultText(const QStringList& files);

    // Called with the dialog once it is set up, before it is shown (tests answer it here).
    std::function<void(QFileDialog&)> onOpen;

private:
    QPointer<QWidget> owner_;
};

// The folder chooser: Qt's own folder dialog, modal, titled with the prompt, confirming only
// existing folders. Its "opened" and "current folder changed" events go to the request's
// callback.
class QtFolderDialog final : public filelist::FolderDialog {
public:
    // fallbackOwner: the owner when the request names none.
    explicit QtFolderDialog(QWidget* fallbackOwner = nullptr) : fallbackOwner_(fallbackOwner) {}

    std::optional<std::string> browse(const Request& request) override;

    // The handle the core passes for a widget, and back.
    static window::WindowHandle handleOf(QWidget* widget) {
        return reinterpret_cast<window::WindowHandle>(widget);
    }
    static QWidget* widgetOf(window::WindowHandle handle) {
        return reinterpret_cast<QWidget*>(handle);
    }

    // Called with the dialog once it is set up, before it is shown (tests answer it here).
    std::function<void(QFileDialog&)> onOpen;
    // The status text the callback last offered (the dialog has no place to show it).
    const QString& statusText() const { return statusText_; }

private:
    QPointer<QWidget> fallbackOwner_;
    QString statusText_;
};

} // namespace kestrova::qt
