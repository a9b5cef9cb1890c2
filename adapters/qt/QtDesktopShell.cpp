/*
 * Sends the window's run progress to its taskbar entry as launcher-entry Update signals, and posts
 * notifications to the notification service on the session bus. The constructor subscribes to
 * ActionInvoked, and notify records each id the service returns in sent_. Clicking a notification
 * therefore raises the window only when it is one of ours. Failures in notify go through tellOnce,
 * which writes a single line to standard error for the life of the object.
 */
#include "adapters/qt/QtDesktopShell.h"

#include <cstdio>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace kestrova::qt {

namespace {

const char* const notifications = "org.freedesktop.Notifications";
const char* const notificationsPath = "/org/freedesktop/Notifications";
// The path the signal comes from is the sender's to choose; the task managers go by the URI.
const char* const entryPath = "/io/kestrova/Converter/LauncherEntry";

} // namespace

QtDesktopShell::QtDesktopShell(QWidget* window, const QString& entryId, const QString& appName,
                               const QString& icon)
    : window_(window),
      entryUri_(QStringLiteral("application://") + entryId + QStringLiteral(".desktop")),
      entryId_(entryId), appName_(appName), icon_(icon) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus no subscription is made, so actionInvoked never runs.
    if (bus.isConnected())
        bus.connect(QString::fromLatin1(notifications), QString::fromLatin1(notificationsPath),
                    QString::fromLatin1(notifications), QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
}

void QtDesktopShell::showRunProgress(double fraction, int filesLeft) {
    // The fraction is clamped into 0..1, so 1.3 shows as a full bar. The count badge hides once no
    // files are left.
    sendEntry({{QStringLiteral("progress"), qBound(0.0, fraction, 1.0)},
               {QStringLiteral("progress-visible"), true},
               {QStringLiteral("count"), qint64(filesLeft)},
               {QStringLiteral("count-visible"), filesLeft > 0}});
}

void QtDesktopShell::clearRunProgress() {
    // All four properties are sent, so both the bar and the badge go away whatever the last update
    // showed.
    sendEntry({{QStringLiteral("progress"), 0.0},
               {QStringLiteral("progress-visible"), false},
               {QStringLiteral("count"), qint64(0)},
               {QStringLiteral("count-visible"), false}});
}

bool QtDesktopShell::windowActive() const {
    // This is false once the window is destroyed, because the QPointer then reads null.
    return window_ && window_->isActiveWindow();
}

void QtDesktopShell::notify(const std::string& summary, const std::string& body, bool critical) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        tellOnce(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(notifications), QString::fromLatin1(notificationsPath),
        QString::fromLatin1(notifications), QStringLiteral("Notify"));
    // Urgency: 1 normal, 2 critical (a critical notification does not time out).
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(critical ? 2 : 1))},
        {QStringLiteral("desktop-entry"), entryId_}};
    // Notify takes these arguments in order: the app name, a replaces-id of 0 (a new
    // notification), the icon, the summary, the body, the actions as id/label pairs, the hints,
    // and an expire timeout of -1 (the server's default).
    call << appName_ << uint(0) << icon_ << QString::fromStdString(summary)
         << QString::fromStdString(body)
         << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << int(-1);
    // The watcher is parented to this object and deleted after its reply, so nothing blocks while
    // waiting for the service.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError())
                    tellOnce(reply.error().message());
                else
                    sent_.insert(reply.value());
                done->deleteLater();
                emit answered();
            });
}

void QtDesktopShell::actionInvoked(uint id, const QString& action) {
    // The service tells every program of every notification's actions.
    if (!sent_.contains(id) || !window_)
        return;
    (void)action; // every action of ours shows the window
    // showNormal restores a minimised window before it is raised and focused.
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void QtDesktopShell::sendEntry(const QVariantMap& properties) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no desktop to show it: nothing to tell either
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(entryPath), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    signal << entryUri_ << properties;
    bus.send(signal);
}

void QtDesktopShell::tellOnce(const QString& what) {
    if (told_)
        return;
    told_ = true;
    std::fprintf(stderr, "arvelle: no desktop notification: %s\n", what.toLocal8Bit().constData());
}

} // namespace kestrova::qt
