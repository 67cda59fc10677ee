/*
 * Checks that the speed button shows its rate and, when clicked, only proposes the next one
 * through rateChosen; its own rate changes when setRate() is called.
 */
#include "features/audio/PlaybackSpeedButton.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace playbackspeedbuttontest {

TEST(PlaybackSpeedButtonTest, CyclesThroughTheThreeSpeeds)
{
    struct Case
    {
        float rate;
        const char* label;
        float next;
    };
    // Each "next" leads on to another row, with 2 wrapping to 1. The rate 0.75 is none of the
    // three speeds and is treated like 2.
    const Case cases[] = {
        { 1.0f, "1×", 1.5f },
        { 1.5f, "1.5×", 2.0f },
        { 2.0f, "2×", 1.0f },
        { 0.75f, "2×", 1.0f },
    };
    PlaybackSpeedButton button;
    EXPECT_EQ(button.toolTip(), "Playback speed");
    EXPECT_EQ(button.width(), PlaybackSpeedButton::buttonWidth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        button.setRate(c.rate);
        EXPECT_EQ(button.text(), QString::fromUtf8(c.label));
        QSignalSpy chosen(&button, &PlaybackSpeedButton::rateChosen);
        button.click();
        ASSERT_EQ(chosen.count(), 1);
        EXPECT_EQ(chosen[0][0].toFloat(), c.next);
        // The button waits for the screen to hand the new rate back.
        EXPECT_EQ(button.rate(), c.rate);
    }
}

} // namespace playbackspeedbuttontest
