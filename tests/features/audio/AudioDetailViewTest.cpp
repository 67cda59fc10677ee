/*
 * Drives the audio detail pane through a real view model, library and playback object, and reads
 * the result back from its labels, buttons and waveform. A test stores generated tones in the
 * library, hands an item to the view with a flag for the trash, and then clicks, presses Space or
 * drags. Player state is checked beside the widgets, so that a label which is right while playback
 * is wrong still fails. The waveform arrives later than the item, so tests that need it wait for
 * playback's signal. Tests that measure layout must show the view and process events first.
 */
#include "features/audio/AudioDetailView.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/layout/DetailRow.h"
#include "app/layout/TrashedItemBanner.h"
#include "app/layout/text/ClippedLabel.h"
#include "features/audio/AudioViewModel.h"
#include "features/audio/PlaybackSpeedButton.h"
#include "features/audio/WaveformView.h"
#include "platform/settings/Settings.h"
#include "services/audio/recorder/RecordingFolder.h"
#include "support/AudioPlayerFakes.h"
#include "support/AudioScreenFixture.h"
#include "support/AudioTestSupport.h"
#include "support/Completion.h"
#include "support/FakeAudioInput.h"
#include "support/FakeMicrophonePermission.h"
#include "vault/files/AudioLibrary.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace audio_detail_view_test {

using namespace AudioTestSupport;

// The cast is unchecked, so this may be used just for rows whose value widget is a QLabel. The
// text is what the label displays, including line breaks put in to wrap it.
QString rowValue(DetailRow* row)
{
    return static_cast<QLabel*>(row->value())->text();
}

// Adds the pane under test to the audio screen fixture, which supplies the model, the library and
// the microphone permission used below.
class AudioDetailViewTest : public AudioScreenTest
{
protected:
    void SetUp() override
    {
        // The base goes first, because the view is built on the model. The fixed size gives widths
        // that don't depend on the desktop.
        AudioScreenTest::SetUp();
        view = std::make_unique<AudioDetailView>(*model);
        view->resize(700, 900);
    }

    void TearDown() override
    {
        // The view refers to the model, so it has to be gone before the base fixture is torn down.
        view.reset();
        AudioScreenTest::TearDown();
    }

    AudioPlayback& playback() { return model->playback(); }

    // Gives the item as the trash lists it, with its deletion date, which a copy taken before the
    // deletion lacks. A missing id records a failure and returns an empty item, so the test runs
    // on.
    AudioItem deleted(const QString& id) const
    {
        for (const AudioItem& item : library.deletedItems()) {
            if (item.id == id)
                return item;
        }
        ADD_FAILURE() << "not in the trash: " << id.toStdString();
        return {};
    }

    // The length is used twice: for the generated tone and as the duration stored with it. The
    // group id isn't checked here, so a test can pass one that names no group.
    AudioItem add(const QString& title, double seconds = 180, const std::optional<QString>& group = std::nullopt)
    {
        return library.addRecording(tone(seconds), title, group, seconds, false);
    }

    // Shows `item` and waits until its waveform is drawn.
    void showLoaded(const AudioItem& item, bool trashed = false)
    {
        // Setting the item returns before the bars are there. The wait ends on a non-empty
        // waveform, not on the first signal alone.
        view->setItem(item, trashed);
        waitUntil(&playback(), &AudioPlayback::waveformChanged, [&] { return !playback().waveform().isEmpty(); });
    }

    // Whether the pane took the key.
    bool pressSpace()
    {
        // A key event starts out accepted, so false means that the pane ignored it. It is sent
        // straight to the view, which therefore needs neither focus nor a visible window.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(view.get(), &press);
        return press.isAccepted();
    }

    // Here x is in the waveform's own coordinates and may lie outside it, as in a drag that leaves
    // the widget. The height is fixed at the middle.
    void mouse(QEvent::Type type, double x, Qt::MouseButtons buttons)
    {
        WaveformView& waveform = *view->waveformView();
        const QPointF position(x, waveform.height() / 2.0);
        // Qt reports no button as the cause of a move; the ones held down are passed separately in
        // buttons.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, position, waveform.mapToGlobal(position), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&waveform, &event);
    }

    std::unique_ptr<AudioDetailView> view;
};

TEST_F(AudioDetailViewTest, HeaderAndInfoDescribeTheItem)
{
    library.createGroup(QStringLiteral("Interviews"));
    const QString group = library.groups().last().id;
    // The items are stored while this array is built, so all four are in the library before the
    // first is shown. A length of 245 s is 4 * 60 + 5, hence 4:05.
    const struct
    {
        const char* name;
        AudioItem item;
        const char* subtitle;
        const char* groupText;
        const char* duration;
    } cases[] = {
        { "grouped", add(QStringLiteral("Talk"), 245, group), "Interviews · 4:05", "Interviews",
          "4 minutes, 5 seconds" },
        { "no group", add(QStringLiteral("Memo"), 245), "4:05", "Other", "4 minutes, 5 seconds" },
        // A group that is gone reads as none.
        { "lost group", add(QStringLiteral("Lost"), 65, QStringLiteral("GONE")), "1:05", "Other",
          "1 minute, 5 seconds" },
        { "0 seconds", add(QStringLiteral("Empty"), 0), "0:00", "Other", "0 seconds" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setItem(c.item, false);
        EXPECT_EQ(view->titleLabel()->text(), c.item.title);
        EXPECT_EQ(view->subtitleLabel()->text(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(rowValue(view->titleRow()), c.item.title);
        EXPECT_EQ(rowValue(view->groupRow()), QString::fromUtf8(c.groupText));
        EXPECT_EQ(rowValue(view->durationRow()), QString::fromUtf8(c.duration));
        // Even the item of 0 seconds has a file with bytes in it, so a size of 0 would mean that
        // the file was not found or not written.
        const qint64 size = library.fileSize(c.item);
        ASSERT_GT(size, 0);
        // The expected size is formatted with the default locale, so the test holds whatever
        // decimal sign the machine uses.
        EXPECT_EQ(rowValue(view->storageRow()),
                  "Encrypted file on this computer · "
                      + QLocale().formattedDataSize(size, 1, QLocale::DataSizeSIFormat));
        // Visibility is asked relative to the view, which works although the view itself was never
        // shown.
        EXPECT_FALSE(view->banner()->isVisibleTo(view.get()));
    }

    // The same item with new fields: read again, without loading it anew.
    view->setItem(cases[1].item, false);
    // Seeking takes a fraction of the duration: 0.5 * 245 s = 122.5 s. That position serves as the
    // mark that a second load would wipe out.
    playback().seek(0.5);
    library.moveItem(cases[1].item.id, group);
    // The array holds a copy from before the move, so the new group is set by hand on another copy
    // with the same id.
    AudioItem moved = cases[1].item;
    moved.groupID = group;
    view->setItem(moved, false);
    EXPECT_EQ(view->subtitleLabel()->text(), "Interviews · 4:05");
    EXPECT_DOUBLE_EQ(playback().playbackTime(), 122.5);

    // Without an item the content is hidden and the title emptied, so nothing of the previous item
    // stays readable.
    view->setItem(std::nullopt, false);
    EXPECT_FALSE(view->widget()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->titleLabel()->text().isEmpty());
}

TEST_F(AudioDetailViewTest, DurationNamesItsNonZeroUnits)
{
    // Units that are 0 are left out, unless all are: 3725 s is 1 h, 2 min and 5 s, while 7260 s
    // stops at the minute. Fractions are rounded, so 4.6 reads as 5; negative and NaN lengths read
    // as 0 seconds.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "0 seconds" },
        { 1, "1 second" },
        { 5, "5 seconds" },
        { 65, "1 minute, 5 seconds" },
        { 3600, "1 hour" },
        { 3725, "1 hour, 2 minutes, 5 seconds" },
        { 7260, "2 hours, 1 minute" },
        { 4.6, "5 seconds" },
        { -3, "0 seconds" },
        { std::nan(""), "0 seconds" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioDetailView::durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// In "Recently Deleted" the item still loads and its waveform seeks, but nothing else plays it.
TEST_F(AudioDetailViewTest, ATrashedItemOnlySeeks)
{
    const AudioItem live = add(QStringLiteral("Old"));
    // A saved position would normally bring up the resume banner, so its absence below is due to
    // the trash.
    playback().savePlaybackPosition(live.id, 60, 180);
    library.setDeleted(live.id, true);
    const AudioItem item = deleted(live.id);
    // The view has to be shown here, because the clicks below need a waveform with a real width.
    view->show();
    showLoaded(item, true);
    // The waveform takes its place in the layout.
    QApplication::processEvents();

    EXPECT_TRUE(view->banner()->isVisibleTo(view.get()));
    EXPECT_EQ(view->banner()->deletedAt(), item.deletedAt);
    // Proves that the saved position was loaded; without this, the hidden banner would prove
    // nothing.
    ASSERT_EQ(playback().resumePosition(), 60.0);
    EXPECT_FALSE(view->resumeBanner()->isVisibleTo(view.get()));
    EXPECT_EQ(view->durationLabel()->text(), "3:00");
    for (QWidget* button : { static_cast<QWidget*>(view->speedButton()), static_cast<QWidget*>(view->backButton()),
                             static_cast<QWidget*>(view->playButton()), static_cast<QWidget*>(view->forwardButton()) })
        EXPECT_FALSE(button->isEnabled()) << button->accessibleName().toStdString();

    // The key is left unaccepted as well as without effect, so a disabled play button can't be
    // bypassed from the keyboard.
    EXPECT_FALSE(pressSpace());
    EXPECT_FALSE(playback().isPlaying());

    const double width = view->waveformView()->width();
    ASSERT_GT(width, 0);
    // Half the width is progress 0.5, which is 90 s of 180, shown as 1:30.
    mouse(QEvent::MouseButtonPress, width / 2, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(playback().playbackTime(), 90);
    EXPECT_EQ(view->elapsedLabel()->text(), "1:30");
    EXPECT_DOUBLE_EQ(view->waveformView()->progress(), 0.5);
    // Dragged past either end: the ends.
    mouse(QEvent::MouseMove, width + 40, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(playback().playbackTime(), 180);
    mouse(QEvent::MouseMove, -40, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(playback().playbackTime(), 0);
    // The release ends the drag; by then no button is held, so none is passed.
    mouse(QEvent::MouseButtonRelease, -40, Qt::NoButton);
}

TEST_F(AudioDetailViewTest, TheTrashBannerRestoresAndDeletes)
{
    const AudioItem first = add(QStringLiteral("First"));
    const AudioItem second = add(QStringLiteral("Second"));
    // Gives the second item a saved position, so that the last check can show that deleting for
    // good removes it too.
    playback().savePlaybackPosition(second.id, 60, 180);
    library.setDeleted(first.id, true);
    library.setDeleted(second.id, true);

    view->setItem(deleted(first.id), true);
    view->banner()->restoreButton()->click();
    // Restoring takes just the first item out of the trash; the second must still be there for the
    // next step.
    EXPECT_EQ(library.deletedItems().size(), 1);
    EXPECT_EQ(library.recordings().first().id, first.id);
    EXPECT_FALSE(model->errorMessage());

    view->setItem(deleted(second.id), true);
    view->banner()->deleteButton()->click();
    EXPECT_TRUE(library.deletedItems().isEmpty());
    // Deleting for good has to remove the file on disk along with the library entry.
    EXPECT_FALSE(QFile::exists(*AudioLibrary::fileURL(second.id)));
    EXPECT_EQ(playback().playbackPosition(second.id), std::nullopt);
}

TEST_F(AudioDetailViewTest, SpaceTogglesPlaybackExceptWhileRecording)
{
    const AudioItem item = add(QStringLiteral("Memo"));
    // There is no wait for the waveform: playback has to work while the bars are still being made.
    view->setItem(item, false);
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(view->playSymbol(), "play.fill");
    EXPECT_EQ(view->playButton()->accessibleName(), "Play");
    EXPECT_EQ(view->playButton()->toolTip(), "Play or pause (Space)");

    EXPECT_TRUE(pressSpace());
    EXPECT_TRUE(playback().isPlaying());
    EXPECT_EQ(view->playSymbol(), "pause.fill");
    EXPECT_EQ(view->playButton()->accessibleName(), "Pause");
    EXPECT_TRUE(pressSpace());
    EXPECT_FALSE(playback().isPlaying());

    // The start stays pending until the permission is answered, so the future is taken first, then
    // the answer is given, then the result is awaited.
    const QFuture<void> started = model->startRecording(std::nullopt);
    permission.answer(true);
    waitForFinished(started);
    ASSERT_TRUE(model->isRecording());
    // The item is still set and could be played, so it is the recording that makes the pane refuse
    // the key.
    EXPECT_FALSE(pressSpace());
    EXPECT_FALSE(playback().isPlaying());
    // Ends the recording before the fixture is torn down.
    model->cancelRecording();
}

TEST_F(AudioDetailViewTest, ButtonsSkipWithinTheItemAndCycleTheSpeed)
{
    const AudioItem item = add(QStringLiteral("Memo"));
    view->setItem(item, false);
    EXPECT_EQ(view->backButton()->accessibleName(), "Back 15 seconds");
    EXPECT_EQ(view->forwardButton()->accessibleName(), "Forward 15 seconds");

    // Seeking takes a fraction, so 10 s is written as 10 / 180. Back from there would be -5 s and
    // is held at 0; forward from 175 s would be 190 s and is held at 180.
    playback().seek(10.0 / 180);
    view->backButton()->click();
    EXPECT_DOUBLE_EQ(playback().playbackTime(), 0);
    EXPECT_EQ(view->elapsedLabel()->text(), "0:00");
    playback().seek(175.0 / 180);
    view->forwardButton()->click();
    EXPECT_DOUBLE_EQ(playback().playbackTime(), 180);
    EXPECT_EQ(view->elapsedLabel()->text(), "3:00");

    EXPECT_EQ(view->speedButton()->toolTip(), "Playback speed");
    // Each step has the label before the click and the rate after it. The last one wraps from 2 to
    // 1.
    const struct
    {
        const char* label;
        float next;
    } cycle[] = { { "1×", 1.5f }, { "1.5×", 2.0f }, { "2×", 1.0f } };
    for (const auto& step : cycle) {
        EXPECT_EQ(view->speedButton()->text(), QString::fromUtf8(step.label));
        view->speedButton()->click();
        EXPECT_EQ(playback().rate(), step.next);
        // The rate is kept in two places, and the player's copy is the one that changes what is
        // heard.
        EXPECT_EQ(playback().player()->rate(), step.next);
    }
    EXPECT_EQ(view->speedButton()->text(), "1×");
}

TEST_F(AudioDetailViewTest, TheResumeBannerContinuesOrStartsOver)
{
    const AudioItem first = add(QStringLiteral("First"));
    const AudioItem second = add(QStringLiteral("Second"));
    // The two items have different positions, so a banner left over from the first would show 1:15
    // where 1:00 is expected.
    playback().savePlaybackPosition(first.id, 75, 180);
    playback().savePlaybackPosition(second.id, 60, 180);

    view->setItem(first, false);
    ASSERT_TRUE(view->resumeBanner()->isVisibleTo(view.get()));
    EXPECT_EQ(view->resumeLabel()->text(), "You stopped at 1:15");
    EXPECT_EQ(view->continueButton()->text(), "Continue");
    EXPECT_TRUE(view->continueButton()->isProminent());
    view->continueButton()->click();
    EXPECT_TRUE(playback().isPlaying());
    EXPECT_DOUBLE_EQ(playback().playbackTime(), 75);
    EXPECT_FALSE(view->resumeBanner()->isVisibleTo(view.get()));

    // The first item is still playing here, so this also covers switching items during playback.
    view->setItem(second, false);
    ASSERT_TRUE(view->resumeBanner()->isVisibleTo(view.get()));
    EXPECT_EQ(view->resumeLabel()->text(), "You stopped at 1:00");
    EXPECT_EQ(view->startFromBeginningButton()->text(), "Start from Beginning");
    view->startFromBeginningButton()->click();
    EXPECT_TRUE(playback().isPlaying());
    // The saved 60 s must not be applied once the user has chosen to start over.
    EXPECT_DOUBLE_EQ(playback().playbackTime(), 0);
    EXPECT_FALSE(view->resumeBanner()->isVisibleTo(view.get()));
}

// The indicator turns until the bars are known; an item without a known duration draws no progress
// rather than dividing by 0.
TEST_F(AudioDetailViewTest, WaveformWaitsForItsBarsAndNeverDividesByZero)
{
    const AudioItem playable = add(QStringLiteral("Memo"));
    view->setItem(playable, false);
    // A progress bar whose minimum and maximum are both 0 shows a busy animation instead of a
    // percentage.
    EXPECT_EQ(view->busyIndicator()->maximum(), 0);
    EXPECT_TRUE(view->busyIndicator()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->waveformView()->isVisibleTo(view.get()));
    waitUntil(&playback(), &AudioPlayback::waveformChanged, [&] { return !playback().waveform().isEmpty(); });
    EXPECT_FALSE(view->busyIndicator()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->waveformView()->isVisibleTo(view.get()));
    EXPECT_EQ(view->waveformView()->samples().size(), AudioPlayback::waveformBars);
    // Moves progress away from 0, so that the 0 expected for the next item can't simply be the
    // starting value.
    playback().seek(0.5);
    ASSERT_DOUBLE_EQ(view->waveformView()->progress(), 0.5);

    // Unplayable bytes of unknown length: no player, and a duration of 0.
    const AudioItem unplayable = library.addRecording("not audio", QStringLiteral("Broken"), std::nullopt, 0, false);
    // The wait needs a non-empty waveform, so bytes that can't be decoded must still yield bars;
    // otherwise the indicator would turn for good.
    showLoaded(unplayable);
    ASSERT_EQ(playback().playbackDuration(), 0);
    EXPECT_EQ(view->waveformView()->progress(), 0);
    EXPECT_EQ(view->waveformView()->accessibleDescription(), "0 percent played");
    EXPECT_EQ(view->durationLabel()->text(), "0:00");
}

TEST_F(AudioDetailViewTest, ALongTitleIsCutAfterTwoLines)
{
    const QString longTitle = QStringLiteral("An interview about the harbour, the ships that came in over the years, "
                                             "the people who worked there and what became of them afterwards");
    // The narrow pane makes the title need more than two lines. The events processed below let the
    // layout settle before the text is read.
    view->resize(420, 900);
    view->show();
    view->setItem(add(longTitle), false);
    QApplication::processEvents();

    // The label's text holds the line breaks and the ellipsis (U+2026) themselves: one break means
    // two lines. The whole title remains in the tooltip and the accessible name.
    const QString shown = view->titleLabel()->text();
    EXPECT_EQ(shown.count(u'\n'), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(view->titleLabel()->toolTip(), longTitle);
    EXPECT_EQ(view->titleLabel()->accessibleName(), longTitle);
    // The info card shows it whole, over more lines.
    EXPECT_EQ(rowValue(view->titleRow()).replace(u'\n', u' '), longTitle);
    // More than one break means at least three lines, so this row really goes past the header's
    // limit.
    EXPECT_GT(rowValue(view->titleRow()).count(u'\n'), 1);

    // Wider, a title that fits stays whole.
    view->resize(740, 900);
    view->setItem(add(QStringLiteral("Short")), false);
    QApplication::processEvents();
    EXPECT_EQ(view->titleLabel()->text(), "Short");
    // The tooltip is for cut titles, so the one from the long title has to be cleared.
    EXPECT_TRUE(view->titleLabel()->toolTip().isEmpty());

    // One word wider than the line is broken and cut as well.
    bool cut = false;
    // Calls the clipping directly with a width of 300 and 2 lines. With no space in the word, a
    // break can fall only inside it.
    const QFont font = view->titleLabel()->font();
    const QString word(200, u'W');
    const QString clipped = ClippedLabel::clippedText(word, font, 300, 2, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(clipped.count(u'\n'), 1);
    // A break already in the text counts as a line, so two short lines fit as they are. The flag
    // is still true from the call above and has to be written back to false.
    EXPECT_EQ(ClippedLabel::clippedText(QStringLiteral("Two\nlines"), font, 300, 2, &cut), "Two\nlines");
    EXPECT_FALSE(cut);
}

// A name pasted long: the header, the subtitle and the info card keep to their lines and to the pane.
TEST_F(AudioDetailViewTest, NamesOfAnyLengthKeepToTheirLinesAndToThePane)
{
    view->show();
    // The names have no spaces, so wrapping at words can't help. The longer one also makes the
    // layout handle far more text than it can display.
    for (const qsizetype length : { 1'000, 100'000 }) {
        SCOPED_TRACE(length);
        const QString name = QString(length, u'n');
        library.createGroup(QString(length, u'g'));
        view->setItem(add(name, 180, library.groups().last().id), false);
        QApplication::processEvents();

        // Counts whole lines from the label's height, and the integer division drops any remainder
        // smaller than a line.
        const auto linesOf = [](QLabel* label) { return label->height() / label->fontMetrics().lineSpacing(); };
        EXPECT_LE(linesOf(view->titleLabel()), AudioDetailView::titleLineLimit);
        EXPECT_EQ(linesOf(view->subtitleLabel()), 1);
        // The group name has to give way in the subtitle, since cutting the joined text at its end
        // would lose the duration.
        EXPECT_TRUE(view->subtitleLabel()->text().endsWith(u" · 3:00")) << "the duration stays in view";
        for (DetailRow* row : { view->titleRow(), view->groupRow() })
            EXPECT_LE(linesOf(static_cast<QLabel*>(row->value())), AudioDetailView::rowLineLimit);
        // Content wider than the viewport would make the pane scroll sideways.
        EXPECT_LE(view->widget()->width(), view->viewport()->width());
        for (QLabel* label : std::initializer_list<QLabel*> { view->titleLabel(), view->subtitleLabel(),
                                                              static_cast<QLabel*>(view->titleRow()->value()) }) {
            // Maps the label's right edge into the content's coordinates, which catches a label
            // that is narrow enough but placed too far right.
            EXPECT_LE(label->mapTo(view->widget(), QPoint(label->width(), 0)).x(), view->viewport()->width());
            // A label can keep to its width and still have text running past it, so the first line
            // is measured as well.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text().section(u'\n', 0, 0)), label->width());
        }
    }
}

} // namespace audio_detail_view_test
