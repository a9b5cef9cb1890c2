#pragma once

#include <QFile>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/qt/QtControls.h"
#include "adapters/qt/QtMoviePlayer.h"
#include "adapters/qt/Skin.h"
#include "platform/window/Controls.h"

class QLocalServer;
class QSplashScreen;

namespace kestrova::qt {

// The converter's main window as Qt draws it: a fixed client area of 624 × 517 logical
// pixels holding, in this order, the two progress bars, the movie player and the file list.
// The bars sit over the movie; the small list lies under it, and files dropped anywhere on the
// window reach it. The window has no frame of the platform's: the movie draws its own title
// area, and the skin's outline decides what shows of the window and where it takes input.
class QtMainWindow final : public QWidget, public window::HostWindow {
    Q_OBJECT
public:
    static constexpr int clientWidth = 624;  // 9360 twips
    static constexpr int clientHeight = 517; // 7755 twips

    // How the skin's outline shapes the window.
    enum class Shaping {
        // A one-bit mask cuts the window to the outline: for a display that composes nothing
        // (X11 without a compositing manager), where transparent pixels would show black.
        Mask,
        // The window is transparent outside the outline, whose edges stay antialiased; the
        // pixels the outline touches take the input, the rest falls through to what lies
        // behind (Wayland, and X11 with a compositing manager).
        Translucent,
    };
    // What the display the application runs on can show.
    static Shaping platformShaping();

    // lockFolder: where the single-instance lock lives (the user's runtime folder).
    explicit QtMainWindow(QString lockFolder, Shaping shaping = platformShaping());
    ~QtMainWindow() override;

    QtProgressBar& ProAll() { return *proAll_; }
    QtProgressBar& Pro() { return *pro_; }
    QtMoviePlayer& flash() { return *flash_; }
    QtListControl& lstFiles() { return *lstFiles_; }
    bool skinned() const { return skin_.has_value(); }
    Shaping shaping() const { return shaping_; }
    bool hookInstalled() const { return hookTarget_ != nullptr; }
    // The files of this start, handed to the converter that runs already (a second start, by
    // the file manager's action say) instead of opening a second window.
    void setStartNames(std::vector<std::string> names) { startNames_ = std::move(names); }
    // What the running converter does with the files a second start hands it; the window comes
    // to the front as well.
    void setNamesReceiver(std::function<void(const std::vector<std::string>&)> receiver) {
        namesReceiver_ = std::move(receiver);
    }

    // Asked when the desktop closes the window (its close button, its keys, its menus): false
    // keeps the window open.
    void setCloseGuard(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }

    // HostWindow
    bool anotherInstanceRunning() override;
    void show() override;
    void minimize() override;
    void startSystemMove() override;
    void repaint() override { QWidget::repaint(); }
    void loadSkin(const std::string& path) override;
    void applySkin(const std::string& skinWindow) override;
    void splashFile(const std::string& path) override;
    void splashDelay(int milliseconds) override;
    void splashShow() override;
    void splashFade(int milliseconds) override;
    window::WindowHandle firstChild() override;
    window::WindowHandle nextSibling(window::WindowHandle child) override;
    std::string className(window::WindowHandle child) override;
    void setPlayerHook(window::WindowHandle child, bool install) override;
    bool openDocument(const std::string& path) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The socket beside the lock, on which the converter that holds the lock hears later starts.
    QString socketPath() const;
    void listenForLaterStarts();
    void handOverStartNames();

    std::function<bool()> mayClose_;
    std::vector<std::string> startNames_;
    std::function<void(const std::vector<std::string>&)> namesReceiver_;
    QLocalServer* laterStarts_ = nullptr;
    QtProgressBar* proAll_;
    QtProgressBar* pro_;
    QtMoviePlayer* flash_;
    QtListControl* lstFiles_;

    Shaping shaping_;
    QString lockFolder_;
    std::unique_ptr<QFile> instanceLock_; // the open lock file while this window holds the lock

    std::optional<Skin> loadedSkin_;
    std::optional<SkinWindow> skin_;

    QString splashPath_;
    int splashDelay_ = 0;
    QPointer<QSplashScreen> splash_;

    QPointer<QWidget> hookTarget_;
};

} // namespace kestrova::qt
