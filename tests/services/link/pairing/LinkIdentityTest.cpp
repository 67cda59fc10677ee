/*
 * Checks that linkDeviceID() creates an identifier once and then keeps returning the stored one,
 * and that linkDeviceName() falls back through its sources in order. The identifier tests work on
 * a real settings file and look at both the returned value and the stored text. The name test
 * replaces the host's names with a fake.
 */
#include "services/link/pairing/LinkIdentity.h"

#include "common/UuidText.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/FakeHostNames.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets a fixture and so a temporary directory of its own; no stored identifier carries
// over from one test to the next.
class LinkIdentityTest : public ::testing::Test
{
protected:
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Moravelle.conf")); }
    QTemporaryDir m_dir;
};

TEST_F(LinkIdentityTest, FirstReadStoresAnIdentityThatLaterReadsReturn)
{
    QUuid first;
    {
        // The block destroys this Settings object before the file is opened again, so the later
        // read has to come from the file and not from the object's memory.
        Settings settings(iniPath());
        ASSERT_FALSE(settings.contains(SettingsKey::linkDeviceID));
        first = linkDeviceID(settings);
        EXPECT_FALSE(first.isNull());
        EXPECT_EQ(settings.string(SettingsKey::linkDeviceID), UuidText::format(first)) << "upper case";
        EXPECT_EQ(linkDeviceID(settings), first);
    }
    Settings reopened(iniPath());
    EXPECT_EQ(linkDeviceID(reopened), first);

    reopened.remove(SettingsKey::linkDeviceID);
    const QUuid next = linkDeviceID(reopened);
    EXPECT_NE(next, first) << "removing the key gives a new identity";
    EXPECT_EQ(linkDeviceID(reopened), next);
}

TEST_F(LinkIdentityTest, StoredTextIsKeptOnlyWhenItIsAnIdentifier)
{
    const QUuid known = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    struct Case
    {
        QString stored;
        bool kept;
    };
    // Letter case does not matter, but the hyphenated form does: braces, missing hyphens or a
    // digit too few make the text count as no identifier.
    const Case cases[] = {
        { QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"), true },
        { QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), true },
        { QString(), false },
        { QStringLiteral("not an identifier"), false },
        { QStringLiteral("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}"), false },
        { QStringLiteral("1B4E28BA2FA111D2883F0016D3CCA427"), false },
        { QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA42"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        Settings settings(iniPath());
        // The cases share one file, so this overwrites what the case before left there.
        settings.setValue(SettingsKey::linkDeviceID, c.stored);

        const QUuid id = linkDeviceID(settings);

        EXPECT_EQ(id == known, c.kept);
        if (!c.kept) {
            EXPECT_FALSE(id.isNull());
            // The replacement must also be written back; otherwise each call would return another
            // identity.
            EXPECT_EQ(settings.string(SettingsKey::linkDeviceID), UuidText::format(id));
            EXPECT_EQ(linkDeviceID(settings), id) << "the replacement is kept";
        }
    }
}

TEST_F(LinkIdentityTest, NameIsThePrettyNameElseTheHostNameElseAFixedText)
{
    struct Case
    {
        QString pretty;
        QString host;
        QString name;
    };
    // A null string stands for a name the host does not have, and the last row has neither.
    const Case cases[] = {
        { QStringLiteral("Jane’s Laptop"), QStringLiteral("jane-pc"), QStringLiteral("Jane’s Laptop") },
        { QString(), QStringLiteral("jane-pc"), QStringLiteral("jane-pc") },
        { QString(), QString(), QStringLiteral("Linux computer") },
    };
    FakeHostNames names;
    for (const Case& c : cases) {
        names.pretty = c.pretty;
        names.host = c.host;
        EXPECT_EQ(linkDeviceName(names), c.name);
    }
}

} // namespace
