/*
 * Reads a skin file line by line into a Skin. Each line is split into words; blank lines and '#'
 * lines are skipped. The header must come first, then "window NAME" picks the SkinWindow that the
 * following shape, background and border lines change. The first line that is not understood ends
 * the read with an error naming its line number. addShape parses each shape and unites it with the
 * window's outline.
 */
#include "adapters/qt/Skin.h"

#include <QFile>
#include <QTextStream>

namespace kestrova::qt {
namespace {

// Appends the words from `from` on as reals, but only when exactly `count` of them end the line;
// for example, "shape ellipse 0 0 10 10" with from 2 and count 4 has 6 words and passes.
bool toReals(const QStringList& words, int from, int count, QList<qreal>& out) {
    if (words.size() != from + count)
        return false;
    for (int i = from; i < from + count; ++i) {
        bool ok = false;
        out << words[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

bool addShape(const QStringList& words, QPainterPath& outline) {
    if (words.size() < 2)
        return false;
    QPainterPath shape;
    QList<qreal> v;
    if (words[1] == QLatin1String("roundrect")) {
        if (!toReals(words, 2, 5, v))
            return false;
        // The one RADIUS is used for both the x and the y radius.
        shape.addRoundedRect(v[0], v[1], v[2], v[3], v[4], v[4]);
    } else if (words[1] == QLatin1String("ellipse")) {
        if (!toReals(words, 2, 4, v))
            return false;
        shape.addEllipse(v[0], v[1], v[2], v[3]);
    } else if (words[1] == QLatin1String("polygon")) {
        QPolygonF polygon;
        // Each word is one "X,Y" point, and at least three points are needed.
        for (int i = 2; i < words.size(); ++i) {
            const QStringList xy = words[i].split(QLatin1Char(','));
            bool okX = false, okY = false;
            if (xy.size() != 2)
                return false;
            polygon << QPointF(xy[0].toDouble(&okX), xy[1].toDouble(&okY));
            if (!okX || !okY)
                return false;
        }
        if (polygon.size() < 3)
            return false;
        shape.addPolygon(polygon);
        shape.closeSubpath();
    } else {
        return false;
    }
    // A union, so overlapping shapes merge into one outline.
    outline = outline.united(shape);
    return true;
}

} // namespace

std::optional<Skin> readSkin(const QString& path, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<Skin> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(file.errorString());
    // Files over 1 MiB (1 << 20 bytes) are refused before any reading.
    if (file.size() > 1 << 20)
        return fail(QStringLiteral("too large for a skin"));

    QTextStream in(&file);
    Skin skin;
    SkinWindow* current = nullptr;
    bool header = false;
    int lineNumber = 0;
    while (!in.atEnd()) {
        QString line = in.readLine();
        ++lineNumber;
        // simplified() collapses runs of whitespace, so indentation and tabs are allowed.
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words[0].startsWith(QLatin1Char('#')))
            continue;
        const auto bad = [&] {
            return fail(QStringLiteral("line %1 is not understood").arg(lineNumber));
        };
        if (!header) {
            if (words != QStringList{QStringLiteral("kestrova-skin"), QStringLiteral("1")})
                return fail(QStringLiteral("not a skin file"));
            header = true;
        } else if (words[0] == QLatin1String("window") && words.size() == 2) {
            // operator[] makes a window with the defaults, or returns the existing one, so a
            // repeated window name goes on adding to the same window.
            current = &skin.windows[words[1]];
        } else if (!current) {
            return bad();
        } else if (words[0] == QLatin1String("shape")) {
            if (!addShape(words, current->outline))
                return bad();
        } else if (words[0] == QLatin1String("background") && words.size() == 2) {
            current->background = QColor::fromString(words[1]);
            if (!current->background.isValid())
                return bad();
        } else if (words[0] == QLatin1String("border") && words.size() == 3) {
            bool ok = false;
            current->border = QColor::fromString(words[1]);
            current->borderWidth = words[2].toDouble(&ok);
            if (!current->border.isValid() || !ok)
                return bad();
        } else {
            return bad();
        }
    }
    // A file that is empty or holds only comments never had its header.
    if (!header)
        return fail(QStringLiteral("not a skin file"));
    return skin;
}

} // namespace kestrova::qt
