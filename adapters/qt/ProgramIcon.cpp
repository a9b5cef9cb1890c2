#include "adapters/qt/ProgramIcon.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace kestrova::qt {

QIcon programIcon(const QString& programFolder) {
    const QDir folder(programFolder);
    QSvgRenderer picture(folder.filePath(QStringLiteral("icon.svg")));
    if (!picture.isValid())
        return QIcon(folder.filePath(QStringLiteral("icon.png")));
    // Drawn here rather than left to an icon engine plugin, which a system may lack. The sizes
    // are the icon themes' own, up to twice the largest a task bar shows.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 96, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace kestrova::qt
