#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// The application's symbols, by the names the screens use ("lock.shield", "doc.on.doc.fill"),
// drawn from the Material Design icon font installed on the system. A name without an entry, or
// a missing font, draws a neutral glyph; nothing here fails.
class Symbols
{
public:
    // Where the Debian package installs the font.
    static QString fontPath();
    // Loads the font on first use; false when it is not installed or cannot be read.
    static bool isFontAvailable();

    static bool isMapped(const QString& name);
    static QStringList mappedNames();
    // The glyph that stands for `name`; the neutral glyph for unknown names.
    static QChar glyph(const QString& name);
    static QChar neutralGlyph();

    // The icon font sized so that a symbol sits well beside text of `textPixelSize`.
    static QFont font(int textPixelSize);

    // Draws the symbol centred in `rect`.
    static void draw(QPainter& painter, const QRectF& rect, const QString& name, int textPixelSize,
                     const QColor& colour);
    static QPixmap pixmap(const QString& name, int textPixelSize, const QColor& colour, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, int textPixelSize, const QColor& colour);
};
