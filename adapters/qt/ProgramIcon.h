#pragma once

#include <QIcon>
#include <QString>

namespace kestrova::qt {

// The program's icon from its program folder: the scalable picture drawn at every size a
// window system or a task bar asks for (sharp at any scale factor), or, where that picture is
// missing or unreadable, the fixed-size one.
QIcon programIcon(const QString& programFolder);

} // namespace kestrova::qt
