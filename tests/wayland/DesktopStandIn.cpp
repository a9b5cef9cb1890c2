// Stand-ins for the rest of a desktop in the window tests, each a maximised window of its own:
//
//   desktop-stand-in backdrop RRGGBB     a solid colour that reports each press: "press X Y"
//   desktop-stand-in files FILE...       a file manager's icon (a square at 20,20, 80 × 80) on
//                                        an otherwise transparent window that takes no input
//                                        elsewhere; pressed and moved, it drags the files and
//                                        reports "dragged ACTION"
//
// Both report "shown" once they have painted. Positions are the window's, which are the
// screen's while it is maximised on a desktop without panels.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

void report(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class StandIn final : public QWidget {
public:
    StandIn(QColor colour, QList<QUrl> files) : colour_(colour), files_(std::move(files)) {
        setWindowTitle(files_.isEmpty() ? QStringLiteral("Backdrop") : QStringLiteral("Files"));
        setWindowFlag(Qt::FramelessWindowHint);
        if (!files_.isEmpty()) {
            setAttribute(Qt::WA_TranslucentBackground);
            setMask(QRegion(icon)); // the rest of the screen stays the other windows'
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (files_.isEmpty())
            painter.fillRect(rect(), colour_);
        else
            painter.fillRect(icon, colour_);
        if (!shown_) {
            shown_ = true;
            report("shown");
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressedAt_ = event->position().toPoint();
        if (files_.isEmpty())
            report("press " + QByteArray::number(pressedAt_.x()) + ' ' +
                   QByteArray::number(pressedAt_.y()));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (files_.isEmpty() || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressedAt_).manhattanLength() <
                QApplication::startDragDistance())
            return;
        auto* payload = new QMimeData;
        payload->setUrls(files_);
        auto* drag = new QDrag(this);
        drag->setMimeData(payload);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        report(action == Qt::CopyAction ? "dragged copy" : "dragged none");
    }

private:
    static constexpr QRect icon{20, 20, 80, 80};
    QColor colour_;
    QList<QUrl> files_;
    QPoint pressedAt_;
    bool shown_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3 ||
        (args[1] != QLatin1String("backdrop") && args[1] != QLatin1String("files"))) {
        std::fputs("usage: desktop-stand-in backdrop RRGGBB | files FILE...\n", stderr);
        return 2;
    }
    QList<QUrl> files;
    QColor colour(0xc0, 0x30, 0x90);
    if (args[1] == QLatin1String("backdrop")) {
        colour = QColor(QLatin1Char('#') + args[2]);
    } else {
        for (qsizetype i = 2; i < args.size(); ++i)
            files << QUrl::fromLocalFile(args[i]);
    }
    StandIn window(colour, files);
    window.showMaximized();
    return QApplication::exec();
}
