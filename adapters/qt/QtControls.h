#pragma once

#include <QProgressBar>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "converter/window/Controls.h"
#include "platform/EventLoop.h"

namespace kestrova::qt {

class QtProgressBar final : public QProgressBar, public window::ProgressBar {
public:
    explicit QtProgressBar(QWidget* parent);
    void setVisible(bool visible) override { QProgressBar::setVisible(visible); }
    bool isVisible() const override { return QProgressBar::isVisible(); }
    void setValue(float percent) override;
};

// The list of input files: one column, "File Name". Files dropped on it (or handed to it by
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
    bool deliverDrop(const QMimeData* data);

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
