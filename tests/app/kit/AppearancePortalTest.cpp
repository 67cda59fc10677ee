/*
 * Checks where Appearance gets its colour scheme: an override first, then the desktop portal's
 * setting, then the palette. A mock portal on its own bus supplies the setting, so the bus must be
 * up before Appearance is built on its connection.
 */
#include "app/kit/Appearance.h"
#include "support/PortalSettingsMock.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(AppearancePortalTest, FollowsTheDesktopPreferenceAndItsChanges)
{
    PortalSettingsMock portal;
    const QString busError = portal.startBus();
    ASSERT_TRUE(busError.isEmpty()) << busError.toStdString();
    // The portal starts with 1, which Appearance must read as dark on construction.
    const QString portalError = portal.startPortal(1);
    ASSERT_TRUE(portalError.isEmpty()) << portalError.toStdString();

    Appearance appearance(portal.connection());
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);

    QSignalSpy changes(&appearance, &Appearance::changed);
    portal.setColorScheme(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 5000));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);

    // "No preference" hands the choice back to the palette, which is light here.
    appearance.setColorSchemeOverride(ColorScheme::dark);
    // The override hides this change, so there is no visible result to wait for; a fixed pause
    // lets the message arrive.
    portal.setColorScheme(0);
    QTest::qWait(200);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark) << "an override outranks the desktop";
    appearance.setColorSchemeOverride(std::nullopt);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
}

TEST(AppearancePortalTest, WithoutAPortalThePaletteDecides)
{
    // Only the bus is started, so nothing answers for the portal.
    PortalSettingsMock bus;
    const QString busError = bus.startBus();
    ASSERT_TRUE(busError.isEmpty()) << busError.toStdString();
    Appearance appearance(bus.connection());
    EXPECT_EQ(appearance.colorScheme(), Appearance::schemeFromPalette(QGuiApplication::palette()));
}
