#pragma once

#include <QProgressBar>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/window/Controls.h"

class QMimeData;

namespace kestrova::qt {

// The local files a drag carries, as the exact bytes of their names: read from the raw
// "text/uri-list" and percent-decoded, because QUrl turns a name that is not UTF-8 into another
// name. Other URLs, and names holding a NUL, are left out.
std::vector<std::string> droppedLocalFiles(const QMimeData* data);

class QtProgressBar final : public QProgressBar, public window::ProgressBar {
public:
    explicit QtProgressBar(QWidget* parent);
    void setVisible(bool visible) override { QProgressBar::setVisible(visible); }
    bool isVisible() const override { return QProgressBar::isVisible(); }
    void setValue(float percent) override;
};

// The list of input files: one column, "File Name". Each item keeps its text's exact bytes (a
// file name need not be UTF-8) and shows them decoded. Files dropped on it (or handed to it by
// the window) go to the drop handler.
class QtListControl final : public QTreeWidget, public window::ListControl {
public:
    using DropHandler = std::function<void(const std::vector<std::string>&)>;

    explicit QtListControl(QWidget* parent);

    void addItem(const std::string& text) override;
    void removeItem(int number) override;
    void clear() override { QTreeWidget::clear(); }
    int count() const override { return topLevelItemCount(); }
    std::string itemText(int number) const override;

    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
    // Local files only; other URLs are ignored. True when the drop held any local file.
    bool deliverDrop(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    DropHandler dropHandler_;
};

// One pass of the event loop over everything pending.
class QtEventLoop final : public platform::EventLoop {
public:
    void yield() override;
};

} // namespace kestrova::qt
