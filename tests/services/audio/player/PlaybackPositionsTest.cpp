/*
 * Checks which playback positions are stored, that they can be read back through a second Settings
 * on the same file, and that a malformed stored value does no harm. All entries share one settings
 * key, holding a JSON object from item id to seconds.
 */
#include "services/audio/player/PlaybackPositions.h"

#include "platform/settings/Settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace playback_positions_test {

class PlaybackPositionsTest : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("test.conf")); }

    // The order matters: the settings take their path from the folder, and the positions are built
    // on the settings.
    QTemporaryDir dir;
    Settings settings { path() };
    PlaybackPositions positions { settings };
};

TEST_F(PlaybackPositionsTest, KeepsOnlyPositionsStrictlyInsideTheMargins)
{
    struct Case
    {
        double position;
        double duration;
        bool kept;
    };
    const Case cases[] = {
        { 3, 120, false },   { 5, 120, false },    { 5.5, 120, true },
        { 60, 120, true },   { 114.9, 120, true }, { 115, 120, false },
        { 118, 120, false }, { 0, 0, false },      { std::numeric_limits<double>::quiet_NaN(), 120, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.duration);
        // Stores an entry first, so a rejected position must remove it and not merely go unsaved.
        // With 120 s, 5 and 115 are rejected while 5.5 and 114.9 are kept.
        positions.save(QStringLiteral("A"), 60, 120);
        positions.save(QStringLiteral("A"), c.position, c.duration);
        EXPECT_EQ(positions.position(QStringLiteral("A")), c.kept ? std::optional(c.position) : std::nullopt);
    }
}

TEST_F(PlaybackPositionsTest, EachItemHasItsOwnEntryThatOutlastsTheSession)
{
    positions.save(QStringLiteral("A"), 60.25, 120);
    positions.save(QStringLiteral("B"), 7, 600);
    positions.save(QStringLiteral("C"), 30, 120);
    // A position of 0 with no duration clears the entry, which the reread below must confirm.
    positions.save(QStringLiteral("C"), 0, 0);
    settings.sync();

    Settings reread(path());
    const PlaybackPositions stored(reread);
    EXPECT_EQ(stored.position(QStringLiteral("A")), 60.25);
    EXPECT_EQ(stored.position(QStringLiteral("B")), 7.0);
    EXPECT_FALSE(stored.position(QStringLiteral("C")));
}

TEST_F(PlaybackPositionsTest, AStoredValueOfAnotherShapeCountsAsAbsentAndIsReplaced)
{
    // One bad member spoils the whole object: "A" counts as absent beside a null "B", although its
    // own value is a number.
    const char* const shapes[] = {
        "not json", "[60]", "60", "{\"A\":\"60\"}", "{\"A\":60,\"B\":null}", "{\"A\":{\"B\":60}}",
    };
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        settings.setValue(PlaybackPositions::key, QString::fromUtf8(shape));
        EXPECT_FALSE(positions.position(QStringLiteral("A")));
        positions.save(QStringLiteral("Z"), 60, 120);
        EXPECT_EQ(settings.string(PlaybackPositions::key), QStringLiteral("{\"Z\":60.0}"));
    }
}

} // namespace playback_positions_test
