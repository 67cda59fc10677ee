#include "credentials/services/UnicodeText.h"

#include <QList>

namespace UnicodeText {

bool isAlphanumeric(char32_t codePoint)
{
    return QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint);
}

QString alphanumericKey(QStringView text)
{
    const QString lower = text.toString().toLower();
    QString key;
    key.reserve(lower.size());
    for (const char32_t c : lower.toUcs4()) {
        if (isAlphanumeric(c))
            key.append(QStringView(QChar::fromUcs4(c)));
    }
    return key;
}

} // namespace UnicodeText
