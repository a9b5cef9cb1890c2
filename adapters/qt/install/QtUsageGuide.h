#pragma once

#include <QString>
#include <memory>

#include "adapters/qt/QtMessageBox.h"
#include "install/UsageGuide.h"

class QApplication;

namespace kestrova::qt {

// The installer needs the window system only for "-i": the application object is made on
// first use, so "-u" runs where no display is.
class OnDemandApplication {
public:
    OnDemandApplication(int argc, char** argv);
    ~OnDemandApplication();
    void ensure();

private:
    int argc_;
    char** argv_;
    std::unique_ptr<QApplication> application_;
};

class OnDemandMessageBox final : public platform::MessageBox {
public:
    explicit OnDemandMessageBox(OnDemandApplication& application) : application_(application) {}
    Answer show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override;

private:
    OnDemandApplication& application_;
};

// Shows frmsetupForm modally until the user closes it.
class QtUsageGuide final : public install::UsageGuide {
public:
    QtUsageGuide(OnDemandApplication& application, QString programFolder)
        : application_(application), programFolder_(std::move(programFolder)) {}
    void showModal() override;

private:
    OnDemandApplication& application_;
    QString programFolder_;
};

} // namespace kestrova::qt
