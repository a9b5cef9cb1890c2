#include "adapters/qt/QtMainWindow.h"

#include <QCloseEvent>
#include <QLocalServer>
#include <QLocalSocket>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBitmap>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QPainterPathStroker>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if KESTROVA_HAVE_XCB && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace kestrova::qt {
namespace {

constexpr int defaultSplashMs = 1500;

// Whether a compositing manager runs on the X screen the application uses: it owns the
// selection _NET_WM_CM_S<screen> while it composes.
bool x11Composited() {
#if KESTROVA_HAVE_XCB && QT_CONFIG(xcb)
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The screen Qt opened: the one the display name gives, as xcb_connect read it.
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) != 0)
        std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever named it: no compositing manager ran since the server started
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
#else
    return false;
#endif
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Every pixel the outline covers at all, antialiased edges included.
QRegion touchedRegion(const QPainterPath& outline, QSize size) {
    QImage coverage(size, QImage::Format_Alpha8);
    coverage.fill(0);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, Qt::black);
    painter.end();
    QImage touched(size, QImage::Format_MonoLSB);
    touched.setColor(0, QColor(Qt::white).rgb());
    touched.setColor(1, QColor(Qt::black).rgb());
    touched.fill(0);
    for (int y = 0; y < size.height(); ++y) {
        const uchar* alpha = coverage.constScanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            if (alpha[x] != 0)
                touched.setPixel(x, y, 1);
        }
    }
    return QRegion(QBitmap::fromImage(touched));
}

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

// The same test the list makes when the files arrive.
bool carriesLocalFiles(const QMimeData* data) {
    return !droppedLocalFiles(data).empty();
}

// The window as assistive technology reads it: every child but the list control, which lies
// under the movie only to hold the list and take drops. The movie shows the list to the user
// and to the reader; the control would be a second copy that nobody can see.
class MainWindowAccessible final : public QAccessibleWidget {
public:
    explicit MainWindowAccessible(QtMainWindow* window) : QAccessibleWidget(window) {}

    int childCount() const override { return static_cast<int>(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        return static_cast<int>(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> shownChildren() const {
        auto* window = static_cast<QtMainWindow*>(widget());
        QList<QWidget*> children;
        for (QObject* object : window->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isWindow() && child != &window->lstFiles())
                children.append(child);
        }
        return children;
    }
};

QAccessibleInterface* mainWindowAccessible(const QString&, QObject* object) {
    if (auto* window = qobject_cast<QtMainWindow*>(object))
        return new MainWindowAccessible(window);
    return nullptr;
}

} // namespace

QtMainWindow::Shaping QtMainWindow::platformShaping() {
    if (onWayland())
        return Shaping::Translucent;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && x11Composited())
        return Shaping::Translucent;
    return Shaping::Mask;
}

QtMainWindow::QtMainWindow(QString lockFolder, Shaping shaping)
    : shaping_(shaping), lockFolder_(std::move(lockFolder)) {
    setWindowTitle(QStringLiteral("Kestrova Converter"));
    // Frameless before the platform's window exists, so that no window manager or compositor
    // decorates it, not even for a moment: the movie has its own title area and buttons.
    // Minimise and close stay for the desktop's own menus and keys; with the fixed size below
    // nothing offers to maximise it. (Qt::CustomizeWindowHint with button hints would take the
    // frameless hint away again.)
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The surface gets its alpha channel when it is made, so this cannot wait for the skin.
    if (shaping_ == Shaping::Translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(clientWidth, clientHeight);
    setAcceptDrops(true);

    // Children in the window's order of creation.
    proAll_ = new QtProgressBar(this);
    proAll_->setObjectName(QStringLiteral("ProAll"));
    proAll_->setGeometry(twipsRect(3000, 3120, 4245, 165));
    proAll_->QProgressBar::setVisible(false);

    pro_ = new QtProgressBar(this);
    pro_->setObjectName(QStringLiteral("Pro"));
    pro_->setGeometry(twipsRect(3000, 2205, 4245, 165));
    pro_->QProgressBar::setVisible(false);

    flash_ = new QtMoviePlayer(this);
    flash_->setObjectName(QStringLiteral("flash"));
    flash_->setGeometry(twipsRect(-225, -300, 9225, 7755)); // as designed; the load places it
    flash_->setAcceptDrops(true); // drops on the movie go to the list (see eventFilter)
    if (shaping_ == Shaping::Translucent)
        flash_->setClearColor(Qt::transparent); // what the movie leaves empty shows the window

    lstFiles_ = new QtListControl(this);
    lstFiles_->setObjectName(QStringLiteral("lstFiles"));
    lstFiles_->setGeometry(twipsRect(2295, 5580, 645, 375));

    lstFiles_->lower();
    proAll_->raise();
    pro_->raise();

    // What a screen reader meets: the bars by the names the movie gives them, the movie by the
    // window's name, and no list control (never in the Tab order, left out of the tree).
    pro_->setAccessibleName(QStringLiteral("Current file"));
    proAll_->setAccessibleName(QStringLiteral("Whole list"));
    flash_->setAccessibleName(windowTitle());
    lstFiles_->setFocusPolicy(Qt::NoFocus);
    static const bool installed = (QAccessible::installFactory(&mainWindowAccessible), true);
    (void)installed;
}

QtMainWindow::~QtMainWindow() {
    if (splash_)
        splash_->close();
}

// The single-instance lock is a kernel lock on a file in the user's runtime folder. The kernel
// drops it when the process ends, however it ends, so it is never stale, and nothing in the file
// (process ids, host names) decides who holds it. Our lock file stays empty: content was left by
// something else and is cleared when the lock is taken over. A lock that cannot be used is
// reported and the window starts anyway: a second window is better than none.
bool QtMainWindow::anotherInstanceRunning() {
    if (instanceLock_)
        return false;
    const QString path = lockFolder_ + QStringLiteral("/kestrova-arvelle.lock");
    const auto startWithoutLock = [&path](const QString& reason) {
        qWarning().noquote() << QStringLiteral(
                                    "arvelle: cannot use the single-instance lock %1 (%2); "
                                    "starting without it")
                                    .arg(path, reason);
        return false;
    };
    if (lockFolder_.isEmpty())
        return startWithoutLock(QStringLiteral("the runtime folder is unknown"));
    QDir().mkpath(lockFolder_);
    const QByteArray name = QFile::encodeName(path);

    // Each attempt locks the file it opened; when the name meanwhile names another file, that
    // one is the lock now.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Close-on-exec: a program the converter starts must not keep the lock after it ends.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return startWithoutLock(QString::fromLocal8Bit(std::strerror(errno)));
        // The file owns the descriptor from here on and closes it on every way out.
        auto file = std::make_unique<QFile>();
        if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return startWithoutLock(file->errorString());
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            return startWithoutLock(QStringLiteral("not a regular file"));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                handOverStartNames();
                return true;
            }
            return startWithoutLock(QString::fromLocal8Bit(std::strerror(error)));
        }
        struct stat current {};
        if (::stat(name.constData(), &current) != 0 || current.st_dev != opened.st_dev ||
            current.st_ino != opened.st_ino)
            continue;
        if (opened.st_size > 0) {
            const bool cleared = ::ftruncate(fd, 0) == 0;
            qWarning().noquote() << QStringLiteral("arvelle: taking over the single-instance lock "
                                                   "%1, which no running converter held%2")
                                        .arg(path, cleared ? QString()
                                                           : QStringLiteral(" (left as it was)"));
        }
        instanceLock_ = std::move(file);
        listenForLaterStarts();
        return false;
    }
    return startWithoutLock(QStringLiteral("the file keeps being replaced"));
}

namespace {

// What a later start may hand over at most: names beyond it are not read.
constexpr qint64 handOverLimit = 4 << 20;

} // namespace

QString QtMainWindow::socketPath() const {
    return lockFolder_ + QStringLiteral("/kestrova-arvelle.socket");
}

// Only the holder of the lock listens, so a socket file found at the place is a dead one's and
// goes. The runtime folder is the user's own, and the socket is made for the user alone.
void QtMainWindow::listenForLaterStarts() {
    QLocalServer::removeServer(socketPath());
    laterStarts_ = new QLocalServer(this);
    laterStarts_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!laterStarts_->listen(socketPath())) {
        qWarning().noquote() << QStringLiteral("arvelle: cannot listen on %1 (%2); files opened "
                                               "while this window runs open a window of their own")
                                    .arg(socketPath(), laterStarts_->errorString());
        return;
    }
    connect(laterStarts_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* start = laterStarts_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(start, &QLocalSocket::readyRead, start, [start, buffer] {
                const QByteArray bytes = start->readAll();
                if (buffer->size() + bytes.size() <= handOverLimit)
                    buffer->append(bytes);
            });
            // The names are taken once the later start has said all and gone.
            connect(start, &QLocalSocket::disconnected, this, [this, start, buffer] {
                buffer->append(start->readAll().left(handOverLimit - buffer->size()));
                start->deleteLater();
                std::vector<std::string> names;
                for (const QByteArray& name : buffer->split('\0'))
                    if (!name.isEmpty())
                        names.emplace_back(name.constData(), std::size_t(name.size()));
                if (!names.empty() && namesReceiver_)
                    namesReceiver_(names);
                if (isMinimized())
                    showNormal();
                raise();
                activateWindow();
            });
        }
    });
}

// The names go as their bytes, each ended by a NUL (which no path holds). The data stays in the
// socket when this process ends, so it is written and the connection closed, without waiting
// for the running converter, which may be busy converting.
void QtMainWindow::handOverStartNames() {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(5000)) {
        qWarning().noquote() << QStringLiteral("arvelle: the converter that runs could not be "
                                               "reached (%1)%2")
                                    .arg(socket.errorString(),
                                         startNames_.empty()
                                             ? QString()
                                             : QStringLiteral("; the files were not added"));
        return;
    }
    QByteArray message;
    for (const std::string& name : startNames_) {
        message.append(name.data(), qsizetype(name.size()));
        message.append('\0');
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
    }
    if (socket.bytesToWrite() > 0)
        qWarning().noquote() << QStringLiteral("arvelle: the converter that runs did not take the "
                                               "files (%1); they were not added")
                                    .arg(socket.errorString());
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(5000);
}

void QtMainWindow::show() {
    QWidget::show();
    // On Wayland the compositor places windows, and a client cannot.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && !onWayland()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    raise();
    activateWindow();
}

void QtMainWindow::minimize() {
    showMinimized();
}

void QtMainWindow::startSystemMove() {
    if (QWindow* handle = windowHandle())
        handle->startSystemMove();
}

void QtMainWindow::loadSkin(const std::string& path) {
    QString error;
    loadedSkin_ = readSkin(QString::fromStdString(path), &error);
    if (!loadedSkin_)
        qInfo().noquote() << "skin:" << QString::fromStdString(path) << error;
}

void QtMainWindow::applySkin(const std::string& skinWindow) {
    if (!loadedSkin_)
        return;
    const auto found = loadedSkin_->windows.find(QString::fromStdString(skinWindow));
    if (found == loadedSkin_->windows.end() || found->second.outline.isEmpty())
        return;
    skin_ = found->second;
    if (shaping_ == Shaping::Translucent) {
        // The painting leaves the rest transparent; this is where the window takes the
        // pointer (on X11 it also clips, which the edges' partly covered pixels survive).
        setMask(touchedRegion(skin_->outline, size()));
        update();
        return;
    }

    // The outline shapes the window; antialiasing decides which edge pixels stay. At a scale
    // factor that puts the face's edge inside a pixel, the movie covers that pixel only in part
    // and the rest shows its clear colour: the face's own, so that no line runs along the edge.
    flash_->setClearColor(skin_->background);
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(skin_->outline, Qt::color1);
    painter.end();
    setMask(mask);
    update();
}

void QtMainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!skin_) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.fillPath(skin_->outline, skin_->background);
    if (skin_->borderWidth <= 0)
        return;
    if (shaping_ == Shaping::Mask) {
        painter.strokePath(skin_->outline, QPen(skin_->border, skin_->borderWidth));
        return;
    }
    // No mask cuts the border's outer half away: the inner half alone is drawn, as it shows
    // under the mask.
    QPainterPathStroker stroker;
    stroker.setWidth(skin_->borderWidth);
    painter.fillPath(stroker.createStroke(skin_->outline).intersected(skin_->outline),
                     skin_->border);
}

void QtMainWindow::splashFile(const std::string& path) {
    splashPath_ = QString::fromStdString(path);
}

void QtMainWindow::splashDelay(int milliseconds) {
    splashDelay_ = milliseconds;
}

void QtMainWindow::splashShow() {
    QImageReader reader(splashPath_);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return; // no splash file, or not a picture: no splash
    splash_ = new QSplashScreen(QPixmap::fromImage(image));
    splash_->setAttribute(Qt::WA_DeleteOnClose);
    splash_->show();
    QTimer::singleShot(splashDelay_ > 0 ? splashDelay_ : defaultSplashMs, splash_.data(),
                       &QWidget::close);
}

void QtMainWindow::splashFade(int) {}

window::WindowHandle QtMainWindow::firstChild() {
    const auto widgets = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return widgets.isEmpty() ? 0 : reinterpret_cast<window::WindowHandle>(widgets.first());
}

window::WindowHandle QtMainWindow::nextSibling(window::WindowHandle child) {
    const auto widgets = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const auto at = widgets.indexOf(reinterpret_cast<QWidget*>(child));
    if (at < 0 || at + 1 >= widgets.size())
        return 0;
    return reinterpret_cast<window::WindowHandle>(widgets[at + 1]);
}

std::string QtMainWindow::className(window::WindowHandle child) {
    const auto widgets = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    auto* widget = reinterpret_cast<QWidget*>(child);
    if (!widgets.contains(widget))
        return {};
    return widget->metaObject()->className();
}

void QtMainWindow::setPlayerHook(window::WindowHandle child, bool install) {
    auto* widget = reinterpret_cast<QWidget*>(child);
    if (install) {
        if (!findChildren<QWidget*>(Qt::FindDirectChildrenOnly).contains(widget) || hookTarget_)
            return;
        hookTarget_ = widget;
        widget->installEventFilter(this);
    } else if (hookTarget_) {
        hookTarget_->removeEventFilter(this);
        hookTarget_ = nullptr;
    }
}

bool QtMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hookTarget_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Right-button presses never reach the player; releases do.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
                return true;
            break;
        case QEvent::ContextMenu:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu)
                return true;
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (carriesLocalFiles(drag->mimeData())) {
                drag->acceptProposedAction();
                if (event->type() == QEvent::DragEnter)
                    flash_->callMovie("dropHover", true);
                return true;
            }
            break;
        }
        case QEvent::DragLeave:
            flash_->callMovie("dropHover", false);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            flash_->callMovie("dropHover", false);
            if (lstFiles_->deliverDrop(drop->mimeData())) {
                drop->acceptProposedAction();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QtMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesLocalFiles(event->mimeData())) {
        event->acceptProposedAction();
        flash_->callMovie("dropHover", true);
    }
}

void QtMainWindow::dragLeaveEvent(QDragLeaveEvent*) {
    flash_->callMovie("dropHover", false);
}

void QtMainWindow::dropEvent(QDropEvent* event) {
    flash_->callMovie("dropHover", false);
    if (lstFiles_->deliverDrop(event->mimeData()))
        event->acceptProposedAction();
}

bool QtMainWindow::openDocument(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
    if (mayClose_ && !mayClose_()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace kestrova::qt
