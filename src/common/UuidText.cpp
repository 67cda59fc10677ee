/*
 * Writes identifiers in one fixed layout and reads them strictly, so that text from format always
 * parses back to the same identifier.
 */
#include "common/UuidText.h"

namespace UuidText {

QString format(const QUuid& uuid)
{
    // Written digit by digit: a sync formats one per login, and toString().toUpper() makes two
    // strings each time.
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    // Highest digit first: 0x1A2B with count 4 is shifted by 12, 8, 4 and 0, giving 1A2B.
    const auto digits = [&](quint64 number, int count) {
        for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
            *out++ = hex[(number >> shift) & 0xF];
    };
    digits(uuid.data1, 8);
    *out++ = u'-';
    digits(uuid.data2, 4);
    *out++ = u'-';
    digits(uuid.data3, 4);
    *out++ = u'-';
    digits(quint64(uuid.data4[0]) << 8 | uuid.data4[1], 4);
    *out++ = u'-';
    for (int i = 2; i < 8; ++i)
        digits(uuid.data4[i], 2);
    return text;
}

std::optional<QUuid> parse(QStringView text)
{
    // The layout is checked first because QUuid::fromString also takes other forms, such as
    // braces. The all-zero identifier passes and comes back as a null QUuid, not as nullopt.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool hyphenPlace = (i == 8 || i == 13 || i == 18 || i == 23);
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString random()
{
    return format(QUuid::createUuid());
}

} // namespace UuidText
