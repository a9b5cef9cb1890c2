#pragma once

#include <set>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/window/Desktop.h"

namespace kestrova::qt {

// The desktop's side of the window on the session bus: the taskbar entry's progress through the
// launcher-entry signal (com.canonical.Unity.LauncherEntry) that the Plasma and dock task
// managers read, keyed by the menu entry's name, and notifications through
// org.freedesktop.Notifications. Every call is asynchronous; without a session bus or a
// notification service the first failure is told on standard error, once, and nothing waits.
class QtDesktopShell final : public QObject, public window::DesktopShell {
    Q_OBJECT
public:
    // `entryId`: the menu entry's name without ".desktop"; `icon`: the icon's name in the theme.
    QtDesktopShell(QWidget* window, const QString& entryId, const QString& appName,
                   const QString& icon);

    void showRunProgress(double fraction, int filesLeft) override;
    void clearRunProgress() override;
    bool windowActive() const override;
    void notify(const std::string& summary, const std::string& body, bool critical) override;

signals:
    // The service answered a notification, or the bus said there is none.
    void answered();

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    void sendEntry(const QVariantMap& properties);
    void tellOnce(const QString& what);

    QPointer<QWidget> window_;
    QString entryUri_;
    QString entryId_;
    QString appName_;
    QString icon_;
    std::set<uint> sent_; // the notifications of ours the service numbered
    bool told_ = false;
};

} // namespace kestrova::qt
