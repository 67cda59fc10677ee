/*
 * Checks how long a copied secret stays on the clipboard, using a fake pasteboard that records its
 * contents, whether they were concealed and how often it was cleared. A copy ends with the
 * `finished` signal, either when its time runs out or when another application copies something.
 * Time passes for real here, in the event loop that the signal spy runs.
 */
#include "autofill-host/fill/ClipboardFill.h"

#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/FakePasteboard.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Generous: the clear itself comes after one second.
constexpr int finishWaitMs = 60000;

TEST(ClipboardFillTest, CopiesConcealedAndClearsAfterTheClipboardTimeUnlessReplaced)
{
    for (const bool replaced : { false, true }) {
        FakePasteboard pasteboard;
        ClipboardFill fill(pasteboard, 1);
        QSignalSpy finished(&fill, &ClipboardFill::finished);
        EXPECT_EQ(fill.copy(QStringLiteral("s3cret"), QStringLiteral("Password")),
                  QStringLiteral("Password copied \u2014 clears in 1 s"));
        EXPECT_EQ(pasteboard.contents, QStringLiteral("s3cret"));
        EXPECT_TRUE(pasteboard.concealed);
        if (replaced)
            pasteboard.otherApplicationCopies(QStringLiteral("a note"));

        ASSERT_TRUE(finished.wait(finishWaitMs)) << replaced;
        // Clearing after a replacement would destroy the other application's text, so then the
        // copy finishes without touching the pasteboard.
        EXPECT_EQ(pasteboard.clears, replaced ? 0 : 1);
        EXPECT_EQ(pasteboard.contents, replaced ? std::optional(QStringLiteral("a note")) : std::nullopt);
    }
}

TEST(ClipboardFillTest, WithoutAClearTimeItServesTheCopyUntilSomethingElseIsCopied)
{
    FakePasteboard pasteboard;
    ClipboardFill fill(pasteboard, 0);
    QSignalSpy finished(&fill, &ClipboardFill::finished);
    EXPECT_EQ(fill.copy(QStringLiteral("123456"), QStringLiteral("Code")), QStringLiteral("Code copied"));
    // Waits longer than the one second used above, to show that 0 means no time limit rather than
    // an immediate clear.
    EXPECT_FALSE(finished.wait(1500));

    pasteboard.otherApplicationCopies(QStringLiteral("a note"));
    ASSERT_TRUE(finished.wait(finishWaitMs));
    EXPECT_EQ(pasteboard.clears, 0);
}

TEST(ClipboardFillTest, TheClipboardTimeIsTheApplicationsSetting)
{
    QTemporaryDir folder;
    Settings settings(folder.filePath(QStringLiteral("Moravelle.conf")));
    // The default is read rather than written out here, so it can change without breaking the
    // test; removing the setting has to bring it back.
    const qint64 unset = ClipboardFill::clearSeconds(settings);
    EXPECT_GT(unset, 0);
    settings.setValue(SettingsKey::clipboardClearSeconds, 15);
    EXPECT_EQ(ClipboardFill::clearSeconds(settings), 15);
    settings.remove(SettingsKey::clipboardClearSeconds);
    EXPECT_EQ(ClipboardFill::clearSeconds(settings), unset);
}

} // namespace
