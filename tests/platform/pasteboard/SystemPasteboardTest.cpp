// The desktop clipboard on a real X server, with xclip standing in for another application.
#include "platform/pasteboard/SystemPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs xclip while our event loop keeps serving the clipboard to it.
QByteArray xclip(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    if (!process.waitForStarted(5000))
        return "<xclip missing>";
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return "<xclip hung>";
    return process.readAllStandardOutput();
}

QByteArray readClipboard(const char* target = "UTF8_STRING")
{
    return xclip({ "-o", "-selection", "clipboard", "-t", target });
}

TEST(SystemPasteboard, WritesMarkedTextAndNoticesAnotherOwner)
{
    SystemPasteboard pasteboard;
    const qint64 before = pasteboard.changeCount();

    pasteboard.writeConcealedText(QStringLiteral("correct horse"));
    EXPECT_GT(pasteboard.changeCount(), before);
    EXPECT_EQ(readClipboard(), QByteArray("correct horse"));
    EXPECT_EQ(readClipboard("x-kde-passwordManagerHint"), QByteArray("secret"));

    const qint64 ours = pasteboard.changeCount();
    xclip({ "-i", "-selection", "clipboard" }, "from elsewhere");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard.changeCount() != ours; }, 5000));
    EXPECT_EQ(readClipboard(), QByteArray("from elsewhere"));
}

TEST(SystemPasteboard, ClearingEmptiesTheClipboard)
{
    SystemPasteboard pasteboard;
    pasteboard.writeConcealedText(QStringLiteral("correct horse"));
    ASSERT_EQ(readClipboard(), QByteArray("correct horse"));

    pasteboard.clearContents();
    EXPECT_EQ(readClipboard(), QByteArray());
}

} // namespace
