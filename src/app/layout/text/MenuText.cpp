#include "app/layout/text/MenuText.h"

#include <QFontMetricsF>
#include <algorithm>

namespace MenuText {

QString elided(const QString& name, const QFont& font, int width)
{
    // Every character that shows takes a pixel at least.
    const qsizetype room = std::max(width, 1) + 1;
    const QString head
        = name.size() > room ? name.left(name[room - 1].isHighSurrogate() ? room - 1 : room) : name;
    QString shown = QFontMetricsF(font).elidedText(head, Qt::ElideRight, width);
    // Characters of no width fit however many there are; what was left out still shows.
    if (head.size() < name.size() && shown == head)
        shown += QChar(0x2026);
    return shown;
}

QString entry(const QString& name, const QFont& font)
{
    return elided(name, font).replace(u'&', QStringLiteral("&&"));
}

} // namespace MenuText
