#include "common/DateStyle.h"

#include <gtest/gtest.h>

namespace {

TEST(DateStyle, AbbreviatedDateFollowsTheLocale)
{
    struct Case
    {
        QLocale locale;
        QString date;
    };
    const Case cases[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Mar 31, 2026") },
        { QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("31 Mar 2026") },
        { QLocale(QLocale::German, QLocale::Germany), QStringLiteral("31. März 2026") },
        { QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("2026年3月31日") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateStyle::abbreviated(QDate(2026, 3, 31), c.locale), c.date) << c.locale.name().toStdString();
}

} // namespace
