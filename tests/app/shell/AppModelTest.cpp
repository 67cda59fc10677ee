/*
 * Checks the values that describe where the user is (sections, sidebar selections and sheets) and
 * the model that holds the current ones. The value tests need no fixture and pin down names,
 * order, equality and hashes. The model tests build AppModel from fake layers: it reads its start
 * state from the settings when constructed and writes changes back, so a second model made from
 * the same layers plays the part of a restart. Signal spies count who would be told of a change.
 */
#include "app/shell/AppModel.h"

#include "support/FakeAppLayers.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Sheet = AppModel::Sheet;

// The position in the table is part of the contract: row i must match allVaultSections[i], and its
// key is the digit i + 1, so notes at index 2 has '3'. The raw names are what the settings store,
// so renaming one would lose a saved section.
TEST(VaultSection, RawValuesTitlesAndKeysFollowTheOrder)
{
    struct Row
    {
        VaultSection section;
        const char* raw;
        const char* title;
        const char* symbol;
        const char* groups;
        char key;
    };
    const Row rows[] = {
        { VaultSection::passwords, "passwords", "Passwords", "key.horizontal", "Password Groups", '1' },
        { VaultSection::codes, "codes", "Codes", "lock.rotation", nullptr, '2' },
        { VaultSection::notes, "notes", "Notes", "note.text", "Note Groups", '3' },
        { VaultSection::audio, "audio", "Audio", "waveform", "Audio Groups", '4' },
        { VaultSection::documents, "documents", "Documents", "person.text.rectangle", "Document Groups", '5' },
        { VaultSection::photos, "photos", "Photos", "photo.on.rectangle", "Albums", '6' },
    };
    // Guards the indexing below and fails when a section is added without a row here.
    ASSERT_EQ(std::size(rows), allVaultSections.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allVaultSections[i], row.section);
        EXPECT_EQ(rawValue(row.section), QLatin1String(row.raw));
        EXPECT_EQ(vaultSectionFromRawValue(QLatin1String(row.raw)), row.section);
        EXPECT_EQ(title(row.section), QLatin1String(row.title));
        EXPECT_EQ(systemImage(row.section), QLatin1String(row.symbol));
        // A null pointer in the table stands for a section without groups, expected as nullopt and
        // not as an empty title.
        EXPECT_EQ(groupsTitle(row.section), row.groups ? std::optional(QString::fromLatin1(row.groups)) : std::nullopt);
        EXPECT_EQ(keyEquivalent(row.section), QLatin1Char(row.key));
        // The section hashes like its raw name under the same seed.
        EXPECT_EQ(qHash(row.section, 7), qHash(QString::fromLatin1(row.raw), 7));
    }
    // Near misses: matching is exact, with no trimming, case folding or partial names.
    for (const char* text : { "", "Passwords", "password", " notes", "trash" })
        EXPECT_EQ(vaultSectionFromRawValue(QLatin1String(text)), std::nullopt) << text;
}

TEST(SidebarSelection, EqualityAndHashTellSectionsKindsAndGroupsApart)
{
    const SidebarSelection notesGroup = SidebarSelection::group(VaultSection::notes, QStringLiteral("A"));
    // Entries differ in section, kind or group alone where possible, so a comparison that ignored
    // one of the three would find two of them equal.
    const SidebarSelection distinct[] = {
        notesGroup,
        SidebarSelection::group(VaultSection::passwords, QStringLiteral("A")),
        SidebarSelection::group(VaultSection::notes, QStringLiteral("B")),
        SidebarSelection::ungrouped(VaultSection::notes),
        SidebarSelection::vault(VaultSection::notes),
        SidebarSelection::trash(VaultSection::notes),
        SidebarSelection::vault(VaultSection::passwords),
    };
    // Compares all 49 ordered pairs, so both directions are covered: the 7 pairs of an entry with
    // itself must be equal and the other 42 unequal.
    for (size_t i = 0; i < std::size(distinct); ++i) {
        for (size_t j = 0; j < std::size(distinct); ++j)
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " " << j;
    }
    EXPECT_EQ(notesGroup, SidebarSelection::group(VaultSection::notes, QStringLiteral("A")));
    // Equal values must hash alike or a QHash lookup would miss them. Different hashes for
    // different values are not demanded, since collisions are allowed.
    EXPECT_EQ(qHash(notesGroup, 3), qHash(SidebarSelection::group(VaultSection::notes, QStringLiteral("A")), 3));
    EXPECT_EQ(notesGroup.section(), VaultSection::notes);
    EXPECT_EQ(SidebarSelection::trash(VaultSection::photos).section(), VaultSection::photos);
    // The default is also where the model starts when no usable section is saved.
    EXPECT_EQ(SidebarSelection(), SidebarSelection::vault(VaultSection::passwords));
}

TEST(AppModelSheet, TheIdIgnoresTheArchive)
{
    const QUrl archive = QUrl::fromLocalFile(QStringLiteral("/tmp/a.moravelle"));
    EXPECT_EQ(Sheet::restore(archive).id(), QStringLiteral("restore"));
    EXPECT_EQ(Sheet::restore().id(), QStringLiteral("restore"));
    EXPECT_EQ(Sheet::backup().id(), QStringLiteral("backup"));
    EXPECT_EQ(Sheet::checkBackup().id(), QStringLiteral("checkBackup"));
    EXPECT_EQ(Sheet::transfer().id(), QStringLiteral("transfer"));
    // Equality does see the archive, so the id alone cannot tell whether two restore sheets are
    // the same.
    EXPECT_NE(Sheet::restore(archive), Sheet::restore());
    EXPECT_EQ(Sheet::checkBackup().archive(), std::nullopt);
}

class AppModelTest : public ::testing::Test
{
protected:
    // GoogleTest makes a new fixture for each test, so settings carry over between models within
    // one test but not between tests.
    FakeAppLayers layers;
};

TEST_F(AppModelTest, StartsOnTheSavedSectionAsAWhole)
{
    struct Case
    {
        // nullopt means that the key is absent, which differs from a stored but unknown name.
        std::optional<QString> saved;
        VaultSection expected;
    };
    const Case cases[] = {
        { QStringLiteral("photos"), VaultSection::photos },
        { QStringLiteral("notes"), VaultSection::notes },
        { QStringLiteral("Photos"), VaultSection::passwords },
        { QStringLiteral("recentlyDeleted"), VaultSection::passwords },
        { std::nullopt, VaultSection::passwords },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved.value_or(QStringLiteral("(none)")).toStdString());
        if (c.saved)
            layers.settings.setValue(AppModel::selectedSectionKey, *c.saved);
        else
            layers.settings.remove(AppModel::selectedSectionKey);
        // Made after the setting is in place, because the saved section is read during
        // construction.
        auto model = layers.makeAppModel();
        EXPECT_EQ(model->selection(), SidebarSelection::vault(c.expected));
        EXPECT_EQ(model->sheet(), std::nullopt);
    }
}

TEST_F(AppModelTest, TheSelectionKeepsOnlyItsSectionAcrossRestarts)
{
    auto model = layers.makeAppModel();
    // Attached after construction, so only later changes are counted.
    QSignalSpy changed(model.get(), &AppModel::selectionChanged);
    const SidebarSelection group = SidebarSelection::group(VaultSection::notes, QStringLiteral("7D3F"));
    model->setSelection(group);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(layers.settings.string(AppModel::selectedSectionKey), QStringLiteral("notes"));

    // The same selection again is written again but tells nobody.
    layers.settings.remove(AppModel::selectedSectionKey);
    // The key was removed just before, so finding it again proves a second write, while the count
    // staying at 1 proves that no signal went out.
    model->setSelection(group);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(layers.settings.string(AppModel::selectedSectionKey), QStringLiteral("notes"));

    model.reset();
    auto restarted = layers.makeAppModel();
    // Only "notes" was stored, not the group, so the new model opens the whole section.
    EXPECT_EQ(restarted->selection(), SidebarSelection::vault(VaultSection::notes));
}

TEST_F(AppModelTest, SheetAndMenuBarExtraNotifyOnlyOnChange)
{
    auto model = layers.makeAppModel();
    QSignalSpy sheetChanged(model.get(), &AppModel::sheetChanged);
    model->setSheet(Sheet::backup());
    // Three calls but two signals: the repeated sheet is silent, and clearing it counts as a
    // change.
    model->setSheet(Sheet::backup());
    model->setSheet(std::nullopt);
    EXPECT_EQ(sheetChanged.count(), 2);
    EXPECT_EQ(model->sheet(), std::nullopt);

    // Nothing has been saved yet, so this is the default.
    EXPECT_TRUE(model->showsMenuBarExtra());
    QSignalSpy extraChanged(model.get(), &AppModel::showsMenuBarExtraChanged);
    model->setShowsMenuBarExtra(true);
    EXPECT_EQ(extraChanged.count(), 0);
    // Setting the value it already has sends no signal but still stores it, turning the default
    // into an explicit choice.
    EXPECT_TRUE(layers.settings.contains(SettingsKey::showsMenuBarExtra));
    model->setShowsMenuBarExtra(false);
    EXPECT_EQ(extraChanged.count(), 1);
    EXPECT_FALSE(layers.settings.boolean(SettingsKey::showsMenuBarExtra));
    // A further model from the same layers shows that the choice survives a restart.
    EXPECT_FALSE(layers.makeAppModel()->showsMenuBarExtra());
}

TEST_F(AppModelTest, TheMainWindowIsForgottenWhenItGoes)
{
    auto model = layers.makeAppModel();
    EXPECT_EQ(model->mainWindow(), nullptr);
    auto window = std::make_unique<QWidget>();
    model->setMainWindow(window.get());
    EXPECT_EQ(model->mainWindow(), window.get());
    // The test owns the window and the model only refers to it. Nobody calls setMainWindow()
    // again, so the model has to notice the destruction itself instead of returning a dangling
    // pointer.
    window.reset();
    EXPECT_EQ(model->mainWindow(), nullptr);
}

} // namespace
