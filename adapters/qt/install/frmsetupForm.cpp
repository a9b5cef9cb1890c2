#include "adapters/qt/install/frmsetupForm.h"

#include <QDir>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace kestrova::qt {

const char* const frmsetupForm::caption = "Setup ";
const char* const frmsetupForm::instruction =
    "This diagram below illustrates how to use this program to make a two way conversion "
    "between mp3 and wav files. Simply select the file(s) from your windows explorer, then "
    "right click it. From the menu that will appear, select \"Convert to ....\" and this will "
    "start the conversion ";

frmsetupForm::frmsetupForm(const QString& programFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      picture_(QDir(programFolder).filePath(QString::fromLatin1(pictureName))) {
    setObjectName(QStringLiteral("frmsetupForm"));
    setWindowTitle(QString::fromLatin1(caption));
    setWindowIcon(QIcon(QDir(programFolder).filePath(QString::fromLatin1(iconName))));
    setFixedSize(clientWidth, clientHeight);

    // Created first so that it comes first in the tab order.
    cmdClose = new QPushButton(tr("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(200, 456, 81, 33);
    // It takes Enter while it has the focus, as every focused button does, but is not the
    // window's fixed default.
    cmdClose->setAutoDefault(true);
    cmdClose->setDefault(false);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);

    Label1 = new QLabel(QString::fromLatin1(instruction), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 489, 81);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setTextFormat(Qt::PlainText);
    // Opaque in the window's face colour, covering the top of the picture.
    Label1->setAutoFillBackground(true);
    Label1->setBackgroundRole(QPalette::Window);
    QFont serif;
    serif.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                       QStringLiteral("Tinos"), QStringLiteral("DejaVu Serif")});
    serif.setStyleHint(QFont::Serif);
    serif.setPointSize(12);
    Label1->setFont(serif);

    cmdClose->setFocus();
}

void frmsetupForm::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Unscaled from the top-left corner; what lies beyond the client area is cut off.
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

void frmsetupForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kestrova::qt
