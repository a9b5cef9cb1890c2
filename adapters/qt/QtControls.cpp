#include "adapters/qt/QtControls.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>
#include <cmath>

namespace kestrova::qt {
namespace {

std::vector<std::string> localFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    }
    return files;
}

} // namespace

QtProgressBar::QtProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setTextVisible(false);
    // The bars lie on the movie's dark face: drawn in its colours, not the widget style's.
    setStyleSheet(
        QStringLiteral("QProgressBar { background: #151920; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { border-radius: 3px; background: qlineargradient("
                       "x1:0, y1:0, x2:1, y2:0, stop:0 #23b09c, stop:1 #3a7bf0); }"));
}

void QtProgressBar::setValue(float percent) {
    QProgressBar::setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0f, 100.0f))));
}

QtListControl::QtListControl(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderLabels({QStringLiteral("File Name")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
}

void QtListControl::addItem(const std::string& text) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, QString::fromStdString(text));
}

void QtListControl::removeItem(int number) {
    if (number >= 1 && number <= count())
        delete takeTopLevelItem(number - 1);
}

std::string QtListControl::itemText(int number) const {
    if (number < 1 || number > count())
        return {};
    return topLevelItem(number - 1)->text(0).toStdString();
}

bool QtListControl::deliverDrop(const QMimeData* data) {
    const auto files = localFiles(data);
    if (files.empty())
        return false;
    if (dropHandler_)
        dropHandler_(files);
    return true;
}

void QtListControl::dragEnterEvent(QDragEnterEvent* event) {
    if (!localFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void QtListControl::dragMoveEvent(QDragMoveEvent* event) {
    if (!localFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void QtListControl::dropEvent(QDropEvent* event) {
    if (deliverDrop(event->mimeData()))
        event->acceptProposedAction();
}

void QtEventLoop::yield() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace kestrova::qt
