/*
 * Drives the sheet that edits a recording's title and group through its own child widgets, and
 * checks what it reports and how it closes. Tests that show a sheet build it from a sample item
 * and a list of groups, then find its field, picker and buttons by object name. A save arrives as
 * one saveRequested signal carrying the item id, the trimmed title and the optional group id, in
 * that order. The spy must be attached before the key press or click that saves, because it
 * records only later emissions.
 */
#include "features/audio/AudioEditSheet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace audioeditsheettest {

// The id is fixed, so two items made here differ only in title and group, and a throwaway one is
// enough to look up the expected id.
AudioItem item(const QString& title, std::optional<QString> groupID)
{
    AudioItem item;
    item.id = QStringLiteral("0A0B0C0D-0000-4000-8000-000000000001");
    item.title = title;
    item.groupID = std::move(groupID);
    return item;
}

// Order matters to the tests: the picker puts "Other" at row 0, so "Interviews" is row 1 and
// "Lectures" row 2.
const std::vector<AudioGroup> groups = { { "A1", "Interviews", 0, {} }, { "B2", "Lectures", 1, {} } };

// An open, active sheet, so that its keys reach it as they would a user's.
std::unique_ptr<AudioEditSheet> open(const AudioItem& item, std::vector<AudioGroup> offered = groups)
{
    auto sheet = std::make_unique<AudioEditSheet>(item, std::move(offered));
    // Unlike exec(), open() returns at once, which leaves the test free to drive the sheet.
    sheet->open();
    sheet->activateWindow();
    // Activation is settled by the event loop, so it has to be waited for. A timeout is recorded
    // as a failure, but the sheet is still returned.
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    return sheet;
}

// Both the widget type and the object name must match, otherwise findChild gives null. The names
// used here therefore have to stay in step with those the sheet sets.
template<typename Widget> Widget* part(AudioEditSheet& sheet, const char* name)
{
    return sheet.findChild<Widget*>(QLatin1String(name));
}

TEST(AudioEditSheetTest, TrimsSpacesAndTabsOnly)
{
    // Unicode spaces such as U+00A0 and U+2003 are trimmed, but line breaks stay, so
    // QString::trimmed() could not replace this function: it would turn the fifth case into
    // "Note". Inner runs of spaces are kept.
    const std::pair<QString, QString> cases[] = {
        { "  Interview  ", "Interview" },
        { "\tMemo\t ", "Memo" },
        { "   ", "" },
        { QString::fromUtf8("\u00a0Call\u2003"), "Call" },
        { "\nNote\n", "\nNote\n" },
        { "Two  words", "Two  words" },
    };
    for (const auto& [typed, trimmed] : cases)
        EXPECT_EQ(AudioEditSheet::trimmedTitle(typed), trimmed) << typed.toStdString();
}

TEST(AudioEditSheetTest, SaveReportsTrimmedTitleAndGroupThenCloses)
{
    auto sheet = open(item("Old", QStringLiteral("A1")));
    auto* title = part<QLineEdit>(*sheet, "title");
    auto* group = part<QComboBox>(*sheet, "group");
    EXPECT_EQ(sheet->windowTitle(), "Edit Recording");
    EXPECT_EQ(title->text(), "Old");
    ASSERT_EQ(group->count(), 3);
    EXPECT_EQ(group->itemText(0), "Other");
    EXPECT_EQ(group->currentText(), "Interviews");

    QSignalSpy saved(sheet.get(), &AudioEditSheet::saveRequested);
    title->setText("  Interview with Ana ");
    // Emitting the signal by hand stands in for a user's pick, which setCurrentIndex would not do.
    // The emission does not itself move the picker's row, so the saved group depends on how the
    // sheet handles the signal.
    group->activated(0); // "Other"
    QTest::keyClick(title, Qt::Key_Return);

    // An assertion, because the lines below index the first emission.
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].toString(), item("", {}).id);
    EXPECT_EQ(saved[0][1].toString(), "Interview with Ana");
    // "Other" is reported as no group, not as an id of its own.
    EXPECT_EQ(saved[0][2].value<std::optional<QString>>(), std::nullopt);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST(AudioEditSheetTest, BlankTitleDisablesSaveAndReturn)
{
    auto sheet = open(item("Memo", {}));
    auto* title = part<QLineEdit>(*sheet, "title");
    auto* save = part<QPushButton>(*sheet, "save");
    QSignalSpy saved(sheet.get(), &AudioEditSheet::saveRequested);

    // A mix of blanks trims to an empty title, and it is the trimmed text that decides whether
    // saving is possible.
    title->setText(" \t ");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(sheet->canSave());
    QTest::keyClick(title, Qt::Key_Return);
    // A direct call passes by the disabled button, so save() has to refuse a blank title itself.
    sheet->save();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(sheet->isVisible());

    // Escape still closes it, reporting nothing.
    QTest::keyClick(title, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(saved.count(), 0);

    // The closed sheet is only hidden and still owned by the test, so its field keeps updating the
    // button: " x " trims to "x", which can be saved.
    title->setText(" x ");
    EXPECT_TRUE(save->isEnabled());
}

TEST(AudioEditSheetTest, CancelReportsNothingAndUnchangedValuesStillSave)
{
    const AudioItem stored = item("Lecture 4", QStringLiteral("B2"));
    {
        auto sheet = open(stored);
        QSignalSpy saved(sheet.get(), &AudioEditSheet::saveRequested);
        part<QLineEdit>(*sheet, "title")->setText("Discarded");
        // Row 1 is "Interviews" while the item is in "Lectures", so title and group both hold an
        // edit that cancelling must drop.
        part<QComboBox>(*sheet, "group")->activated(1);
        part<QPushButton>(*sheet, "cancel")->click();
        EXPECT_EQ(saved.count(), 0);
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
    }
    // A new sheet starts from the item again, and saves even when nothing changed.
    auto sheet = open(stored);
    EXPECT_EQ(part<QLineEdit>(*sheet, "title")->text(), "Lecture 4");
    EXPECT_EQ(part<QComboBox>(*sheet, "group")->currentText(), "Lectures");
    QSignalSpy saved(sheet.get(), &AudioEditSheet::saveRequested);
    // click() does nothing on a disabled button, so this also shows that Save is enabled without
    // an edit.
    part<QPushButton>(*sheet, "save")->click();
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][1].toString(), "Lecture 4");
    EXPECT_EQ(saved[0][2].value<std::optional<QString>>(), std::optional<QString>("B2"));
}

TEST(AudioEditSheetTest, PickerFollowsTheLibrarysGroups)
{
    // The empty list replaces the default groups, leaving only the "Other" row.
    auto sheet = open(item("Memo", {}), {});
    auto* group = part<QComboBox>(*sheet, "group");
    ASSERT_EQ(group->count(), 1);
    EXPECT_EQ(group->itemText(0), "Other");

    sheet->setGroups(groups);
    ASSERT_EQ(group->count(), 3);
    EXPECT_EQ(group->currentText(), "Other");
    group->activated(2);
    // "Lectures" moves from row 2 to row 1 here. The choice has to be kept by group id, since
    // keeping the row would switch it to "Calls".
    sheet->setGroups({ groups[1], { "C3", "Calls", 2, {} } });
    EXPECT_EQ(group->currentText(), "Lectures");
    EXPECT_EQ(sheet->groupID(), std::optional<QString>("B2"));
}

} // namespace audioeditsheettest
