#include "common/DateStyle.h"

#include <QList>

namespace {

struct FormatToken
{
    QString text;
    bool isField; // a run of one pattern letter, such as "dddd" or "MMM"; otherwise literal text
};

// Splits a QLocale date format into its fields and the literal text between them.
QList<FormatToken> formatTokens(const QString& format)
{
    QList<FormatToken> tokens;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        if (c == u'\'') {
            // Quoted text up to the closing quote; a doubled quote stands for one.
            while (end < format.size()) {
                if (format[end] == u'\'' && (end + 1 >= format.size() || format[end + 1] != u'\'')) {
                    ++end;
                    break;
                }
                end += format[end] == u'\'' ? 2 : 1;
            }
            tokens.append({ format.mid(i, end - i), false });
        } else if (c.isLetter() && c.unicode() < 128) {
            while (end < format.size() && format[end] == c)
                ++end;
            tokens.append({ format.mid(i, end - i), true });
        } else {
            while (end < format.size() && format[end] != u'\''
                   && !(format[end].isLetter() && format[end].unicode() < 128))
                ++end;
            tokens.append({ format.mid(i, end - i), false });
        }
        i = end;
    }
    return tokens;
}

// Text that only separates fields (", " or " "), which goes with a field that is left out.
bool isSeparator(const FormatToken& token)
{
    if (token.isField || token.text.startsWith(u'\''))
        return false;
    for (const QChar c : token.text) {
        if (!c.isSpace() && c != u',' && c != u'\u060C')
            return false;
    }
    return true;
}

} // namespace

namespace DateStyle {

QString abbreviatedFormat(const QLocale& locale)
{
    QList<FormatToken> tokens = formatTokens(locale.dateFormat(QLocale::LongFormat));
    for (qsizetype i = 0; i < tokens.size();) {
        FormatToken& token = tokens[i];
        const bool isWeekday = token.isField && token.text.front() == u'd' && token.text.size() >= 3;
        if (!isWeekday) {
            if (token.isField && token.text.front() == u'M' && token.text.size() == 4)
                token.text = QStringLiteral("MMM");
            else if (token.isField && token.text.front() == u'y' && token.text.size() == 2)
                token.text = QStringLiteral("yyyy");
            ++i;
            continue;
        }
        // The weekday goes with the separator after it, or before it when it comes last.
        tokens.removeAt(i);
        if (i < tokens.size() && isSeparator(tokens[i]))
            tokens.removeAt(i);
        else if (i > 0 && isSeparator(tokens[i - 1]))
            tokens.removeAt(--i);
    }
    QString format;
    for (const FormatToken& token : tokens)
        format += token.text;
    format = format.trimmed();
    return format.isEmpty() ? locale.dateFormat(QLocale::ShortFormat) : format;
}

QString abbreviated(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, abbreviatedFormat(locale));
}

} // namespace DateStyle
