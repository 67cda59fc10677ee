/*
 * Drives a RecordingCard through its public setters and its named child widgets, then checks what
 * the user would see and which signals come back. State goes in through setters such as setPaused,
 * setLevels and setGroups; labels, symbols, colours and button states are read from the children,
 * and user actions are counted with signal spies. Most tests need no visible window, but the
 * layout and pulse tests show the card and let events run, because geometry and animation depend
 * on it.
 */
#include "features/audio/RecordingCard.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "features/audio/WaveformView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace recordingcardtest {

// findChild matches both the object name and the widget type, so a renamed child or one of another
// class fails here with its name in the message. The card keeps ownership of the result.
template<typename Widget> Widget* part(RecordingCard& card, const char* name)
{
    Widget* widget = card.findChild<Widget*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(RecordingCardTest, ShowsRecordingAndPausedStates)
{
    RecordingCard card;
    card.setElapsedText(QStringLiteral("1:05"));
    auto* status = part<QLabel>(card, "status");
    auto* pause = part<BrandCapsuleButton>(card, "pause");
    auto* time = part<QLabel>(card, "time");
    EXPECT_EQ(time->text(), "1:05");

    EXPECT_EQ(status->text(), "Recording");
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(pause->systemImage(), "pause.fill");
    EXPECT_EQ(card.dotColor(), Palette::danger());

    card.setPaused(true);
    EXPECT_EQ(status->text(), "Paused");
    EXPECT_EQ(pause->text(), "Resume");
    EXPECT_EQ(pause->systemImage(), "record.circle");
    EXPECT_EQ(card.dotColor(), Palette::secondary());
    // The elapsed time stays in the danger colour while paused; only the dot turns secondary.
    EXPECT_EQ(time->palette().color(QPalette::WindowText), Palette::danger());

    card.setPaused(false);
    EXPECT_EQ(status->text(), "Recording");
}

// In a list column narrower than its three buttons, "Stop & Save" goes to a row of its own, and at
// the list's narrowest the pause button keeps its symbol alone: no label is ever cut.
TEST(RecordingCardTest, ANarrowColumnStacksTheButtons)
{
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    // By default a layout forces its minimum size on a top-level widget, which could hold the
    // column wider than the widths asked for below.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Created without a parent: addWidget hands it to the column, which deletes it.
    auto* card = new RecordingCard;
    layout->addWidget(card);
    auto* pause = part<BrandCapsuleButton>(*card, "pause");
    const auto fits = [&] {
        for (const char* name : { "cancel", "pause", "save" }) {
            auto* button = part<BrandCapsuleButton>(*card, name);
            EXPECT_GE(button->width(), button->sizeHint().width()) << name << " at " << column.width();
        }
    };
    column.show();
    // The list's widths: its ideal, its narrowest, and a wide one.
    for (const int width : { 300, 260, 600 }) {
        column.resize(width, 400);
        // A resize only takes full effect on the children once pending layout events are
        // delivered.
        QCoreApplication::processEvents();
        fits();
        EXPECT_EQ(card->isStacked(), width < 600) << width;
        // Checked at 260 too, where the button shows no text: a screen reader still needs the
        // word.
        EXPECT_EQ(pause->accessibleName(), "Pause");
    }
    column.resize(260, 400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pause->text().isEmpty()) << "the symbol alone";
    EXPECT_EQ(pause->toolTip(), "Pause");
}

TEST(RecordingCardTest, DotPulsesOnlyWhileRecording)
{
    RecordingCard card;
    // A new card is already in the recording state, yet it must not animate until it is shown.
    EXPECT_FALSE(card.isPulsing());
    card.show();
    EXPECT_TRUE(card.isPulsing());

    // The pulse swings the dot's opacity between 1 and 0.35.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.dotOpacity() < 1.0; }));
    EXPECT_GE(card.dotOpacity(), RecordingCard::pulseOpacity);

    card.setPaused(true);
    // No events run between the pause and this check, so pausing must put the dot back to full
    // opacity at once.
    EXPECT_EQ(card.dotOpacity(), 1.0);
    card.setPaused(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.dotOpacity() < 1.0; }));
}

TEST(RecordingCardTest, LevelsDrawAllInDangerAndPausedTicksFlat)
{
    RecordingCard card;
    auto* levels = part<WaveformView>(card, "levels");
    // Bars 0 to 29 hold 0.6 and bars 30 to 39 hold 0.02, so index 39 below is a paused tick.
    QList<double> history(30, 0.6);
    history.append(QList<double>(10, 0.02)); // the last second was paused
    card.setLevels(history);

    EXPECT_EQ(levels->height(), RecordingCard::levelsHeight);
    EXPECT_FALSE(levels->isSeekable());
    // A live recording has no unplayed part, so the progress stands at the end and every bar takes
    // the active colour.
    EXPECT_EQ(levels->accessibleDescription(), "100 percent played");
    ASSERT_EQ(levels->samples(), history);
    for (qsizetype i = 0; i < history.size(); ++i)
        EXPECT_EQ(levels->barColor(i), Palette::danger());

    const QList<QRectF> bars = WaveformView::barRects(QSizeF(400, RecordingCard::levelsHeight), history);
    EXPECT_DOUBLE_EQ(bars[0].height(), 0.6 * RecordingCard::levelsHeight);
    EXPECT_DOUBLE_EQ(bars[39].height(), WaveformView::minimumBarHeight);
}

TEST(RecordingCardTest, ButtonsReportAndSaveWaits)
{
    RecordingCard card;
    QSignalSpy cancel(&card, &RecordingCard::cancelRequested);
    QSignalSpy pause(&card, &RecordingCard::pauseToggleRequested);
    QSignalSpy save(&card, &RecordingCard::saveRequested);
    auto* cancelButton = part<BrandCapsuleButton>(card, "cancel");
    auto* pauseButton = part<BrandCapsuleButton>(card, "pause");
    auto* saveButton = part<BrandCapsuleButton>(card, "save");

    cancelButton->click();
    pauseButton->click();
    saveButton->click();
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_EQ(pause.count(), 1);
    EXPECT_EQ(save.count(), 1);
    EXPECT_TRUE(saveButton->isProminent());
    EXPECT_EQ(saveButton->text(), "Stop & Save");

    card.setSaving(true);
    EXPECT_FALSE(saveButton->isEnabled());
    EXPECT_TRUE(cancelButton->isEnabled());
    EXPECT_TRUE(pauseButton->isEnabled());
    // click() on a disabled button does nothing, so the count stays at 1 from the first click.
    saveButton->click();
    EXPECT_EQ(save.count(), 1);
    card.setSaving(false);
    EXPECT_TRUE(saveButton->isEnabled());
}

TEST(RecordingCardTest, NameAndGroupReportTheUsersChoice)
{
    RecordingCard card;
    auto* title = part<QLineEdit>(card, "title");
    auto* group = part<QComboBox>(card, "group");
    EXPECT_EQ(title->placeholderText(), "Name");
    ASSERT_EQ(group->count(), 1);
    EXPECT_EQ(group->itemText(0), "Other");

    card.setGroups({ { "A1", "Interviews", 0, {} }, { "B2", "Lectures", 1, {} } });
    card.setGroupID(QStringLiteral("B2"));
    // Two groups plus the fixed "Other" row, which keeps index 0 and shifts the given groups to 1
    // and 2.
    ASSERT_EQ(group->count(), 3);
    EXPECT_EQ(group->itemText(1), "Interviews");
    EXPECT_EQ(group->currentText(), "Lectures");

    QSignalSpy titles(&card, &RecordingCard::titleEdited);
    QSignalSpy groups(&card, &RecordingCard::groupIDChosen);
    card.setTitle(QStringLiteral("Recording 3"));
    EXPECT_EQ(titles.count(), 0); // a value from the screen is no edit
    title->setFocus();
    QTest::keyClicks(title, "!");
    ASSERT_EQ(titles.count(), 1);
    EXPECT_EQ(titles[0][0].toString(), "Recording 3!");

    // Emitting the signal directly stands for a user's pick but leaves the combo box's current
    // index alone, so the card has to take the group from the signal's row. Row 0 means no group
    // and is reported as nullopt.
    group->activated(0);
    ASSERT_EQ(groups.count(), 1);
    EXPECT_EQ(groups[0][0].value<std::optional<QString>>(), std::nullopt);
    EXPECT_EQ(card.groupID(), std::nullopt);
    group->activated(1);
    EXPECT_EQ(groups[1][0].value<std::optional<QString>>(), std::optional<QString>("A1"));

    // The groups change: the chosen one stays chosen.
    card.setGroups({ { "C3", "Calls", 0, {} }, { "A1", "Interviews", 1, {} } });
    // A1 moved from row 1 to row 2, so the selection has to follow the ID and not the row.
    EXPECT_EQ(group->currentText(), "Interviews");
    EXPECT_EQ(card.groupID(), std::optional<QString>("A1"));
}

} // namespace recordingcardtest
