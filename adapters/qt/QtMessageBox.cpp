/*
 * Shows the core's message as a modal Qt message box with the caption as title, the text as plain
 * text, the icon mapped to Qt's, and either Yes and No or a single OK button.
 */
#include "adapters/qt/QtMessageBox.h"

#include <QMessageBox>
#include <QString>

namespace kestrova::qt {

platform::MessageBox::Answer QtMessageBox::show(const std::string& text, const std::string& caption,
                                                Buttons buttons, Icon icon) {
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromStdString(caption));
    // Carriage returns in the system's texts mean line breaks.
    QString body = QString::fromStdString(text);
    // The pairs go first, so "a\r\nb" becomes "a\nb" with one break, not two.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    box.setText(body);
    // Plain text, so markup in a message is shown as typed instead of being rendered.
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter answers No, and any way of closing other than Yes also returns No.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

} // namespace kestrova::qt
