#include "adapters/qt/QtControls.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QSysInfo>
#include <cmath>

namespace kestrova::qt {
namespace {

// The exact bytes of each item's text; its shown text is only their decoded form.
constexpr int bytesRole = Qt::UserRole;

// A file URI's host that names this machine: none, "localhost" or the machine's own name.
bool isThisMachine(const QByteArray& host) {
    const QByteArray lower = host.toLower();
    return lower.isEmpty() || lower == "localhost" ||
           lower == QSysInfo::machineHostName().toLower().toUtf8();
}

} // namespace

std::vector<std::string> droppedLocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    const QString uriList = QStringLiteral("text/uri-list");
    if (!data || !data->hasFormat(uriList))
        return files;
    for (QByteArray line : data->data(uriList).split('\n')) {
        line = line.trimmed(); // lines end in CR LF
        if (line.isEmpty() || line.startsWith('#') || line.left(5).toLower() != "file:")
            continue;
        QByteArray rest = line.mid(5);
        // A sender encodes '?' and '#' inside names: unencoded, they start a query or fragment.
        for (const char end : {'?', '#'}) {
            if (const auto at = rest.indexOf(end); at >= 0)
                rest.truncate(at);
        }
        if (rest.startsWith("//")) {
            const auto slash = rest.indexOf('/', 2);
            if (slash < 0 || !isThisMachine(rest.mid(2, slash - 2)))
                continue;
            rest = rest.mid(slash);
        }
        if (!rest.startsWith('/'))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(rest);
        if (!path.contains('\0'))
            files.push_back(path.toStdString());
    }
    return files;
}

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
    const QByteArray bytes = QByteArray::fromStdString(text);
    item->setData(0, bytesRole, bytes);
    // Shown as UTF-8, bytes that are not as U+FFFD: the movie shows the same.
    item->setText(0, QString::fromUtf8(bytes));
}

void QtListControl::removeItem(int number) {
    if (number >= 1 && number <= count())
        delete takeTopLevelItem(number - 1);
}

std::string QtListControl::itemText(int number) const {
    if (number < 1 || number > count())
        return {};
    return topLevelItem(number - 1)->data(0, bytesRole).toByteArray().toStdString();
}

bool QtListControl::deliverDrop(const QMimeData* mime) {
    const auto files = droppedLocalFiles(mime);
    if (files.empty())
        return false;
    if (dropHandler_)
        dropHandler_(files);
    return true;
}

void QtListControl::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedLocalFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void QtListControl::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedLocalFiles(event->mimeData()).empty())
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
