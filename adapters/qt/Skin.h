#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <map>
#include <optional>

namespace kestrova::qt {

// A skin file ("mask.skn") gives named windows their outline and look. It is text, one
// statement a line; lengths are logical pixels of the window's client
// area. A line that starts with '#' is a comment:
//
//   kestrova-skin 1
//   window Main
//     shape roundrect X Y W H RADIUS
//     shape ellipse X Y W H
//     shape polygon X,Y X,Y X,Y ...
//     background #RRGGBB
//     border #RRGGBB WIDTH
//
// A window's outline is the union of its shapes. The first line must be the header.
struct SkinWindow {
    QPainterPath outline;
    QColor background = QColor(0x1b, 0x1f, 0x27);
    QColor border;
    qreal borderWidth = 0;
};

struct Skin {
    std::map<QString, SkinWindow> windows;
};

// The skin, or nothing when the file is missing, unreadable or not a skin.
std::optional<Skin> readSkin(const QString& path, QString* error = nullptr);

} // namespace kestrova::qt
