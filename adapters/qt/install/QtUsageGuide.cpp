/*
 * Makes sure a QApplication exists before any Qt dialog is shown: a message box with no parent, or
 * the modal usage guide. ensure() makes the application only when none exists, and this object
 * owns it.
 */
#include "adapters/qt/install/QtUsageGuide.h"

#include <QApplication>

#include "adapters/qt/install/frmsetupForm.h"

namespace kestrova::qt {

OnDemandApplication::OnDemandApplication(int argc, char** argv) : argc_(argc), argv_(argv) {}

OnDemandApplication::~OnDemandApplication() = default;

void OnDemandApplication::ensure() {
    // QApplication keeps a reference to argc, so the member is passed, and it outlives the
    // application.
    if (!QApplication::instance())
        application_ = std::make_unique<QApplication>(argc_, argv_);
}

platform::MessageBox::Answer OnDemandMessageBox::show(const std::string& text,
                                                      const std::string& caption, Buttons buttons,
                                                      Icon icon) {
    application_.ensure();
    return QtMessageBox().show(text, caption, buttons, icon);
}

void QtUsageGuide::showModal() {
    application_.ensure();
    frmsetupForm form(programFolder_);
    form.exec();
}

} // namespace kestrova::qt
