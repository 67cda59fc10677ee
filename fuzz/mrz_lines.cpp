// Text lines recognised on page images, searched for a machine-readable zone.
#include "FuzzSupport.h"
#include "services/scanning/mrz/MRZParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzzText(data, size);
    const QStringList lines = text.split(u'\n');
    const QDate today(2026, 6, 1);
    const std::optional<MRZDetails> details = parseMRZ(lines, today);
    if (details) {
        // A number of the zone's characters without fillers, a day that exists, one of two kinds.
        FUZZ_CHECK(!details->documentNumber.isEmpty());
        for (QChar c : details->documentNumber)
            FUZZ_CHECK((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'));
        FUZZ_CHECK(details->expiryDate.isValid());
        FUZZ_CHECK(details->expiryDate.year() >= 1977 && details->expiryDate.year() <= 2076);
        FUZZ_CHECK(details->kind == DocumentKind::passport || details->kind == DocumentKind::idCard);
    }
    // Case and spaces are recognition slips, never meaning.
    QStringList upper;
    for (const QString& line : lines)
        upper.append(line.toUpper().remove(u' '));
    FUZZ_CHECK(parseMRZ(upper, today) == details);

    const QStringView field = QStringView(text).left(12);
    const int check = mrzCheckDigit(field);
    FUZZ_CHECK(check >= 0 && check <= 9);
    // A date read back is the field it came from.
    if (const std::optional<QDate> date = mrzDate(QStringView(text).left(6), today)) {
        FUZZ_CHECK(date->isValid());
        FUZZ_CHECK(QString::asprintf("%02d%02d%02d", date->year() % 100, date->month(), date->day()) == text.left(6));
    }
    return 0;
}
