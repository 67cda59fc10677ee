/*
 * Puts outside text into a ten-character BoundedLineEdit by two key shortcuts, the context menu
 * and a drop, and checks that each obeys the same limit. Every way is a lambda with one signature,
 * so a single loop runs the refusal and the exact fit against each. Replacing a selection, typing
 * and setText follow on a separate field.
 */
#include "app/editing/BoundedLineEdit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Each way text comes in from elsewhere: refused whole when it would not fit, with a word.
TEST(BoundedLineEditTest, TextPastedOrDroppedBeyondTheLimitIsRefusedWholeAndWhatFitsIsTaken)
{
    const auto byKeys = [](BoundedLineEdit& field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    };
    const auto byShiftInsert = [](BoundedLineEdit& field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(&field, Qt::Key_Insert, Qt::ShiftModifier);
    };
    const auto byMenu = [](BoundedLineEdit& field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(&field, &request);
        // The menu is found as a child of the field, so it must still be open once sendEvent
        // returns.
        QMenu* menu = field.findChild<QMenu*>();
        ASSERT_TRUE(menu);
        const QList<QAction*> entries = menu->actions();
        // Matched by prefix, since the entry's text can go on after the label with its shortcut.
        const auto paste = std::find_if(entries.begin(), entries.end(), [](QAction* entry) {
            return entry->text().startsWith(QLatin1String("&Paste"));
        });
        ASSERT_NE(paste, entries.end());
        (*paste)->trigger();
        menu->close();
        // Deleted at once, so that the second call on the same field finds its own new menu and
        // not this one.
        delete menu;
    };
    const auto byDrop = [](BoundedLineEdit& field, const QString& text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&field, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&field, &drop);
    };
    const struct
    {
        const char* way;
        std::function<void(BoundedLineEdit&, const QString&)> insert;
    } ways[] = {
        { "Ctrl+V", byKeys }, { "Shift+Insert", byShiftInsert }, { "the menu", byMenu }, { "a drop", byDrop }
    };

    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        BoundedLineEdit field(10);
        field.show();
        field.setText(QStringLiteral("abcd"));
        // Field and spy are new for each way, so the count starts at zero.
        QSignalSpy refused(&field, &BoundedLineEdit::pasteRefused);
        way.insert(field, QString(1 << 20, u'x'));
        EXPECT_EQ(field.text(), QStringLiteral("abcd"));
        ASSERT_EQ(refused.size(), 1);
        // The signal carries the limit, not the length of the refused text.
        EXPECT_EQ(refused.first().first().value<qsizetype>(), 10);

        // 4 + 6 = 10 fits exactly. Only the size is compared, as a drop inserts where it lands and
        // not necessarily at the end.
        way.insert(field, QStringLiteral("123456"));
        EXPECT_EQ(field.text().size(), 10) << "exactly as much as it holds";
        EXPECT_EQ(refused.size(), 1);
    }

    // Pasted in place of the selection, what it replaces makes room.
    BoundedLineEdit field(10);
    field.show();
    field.setText(QStringLiteral("0123456789"));
    // Selects "2345": 10 - 4 + 4 is again 10, so the paste fits a full field.
    field.setSelection(2, 4);
    byKeys(field, QStringLiteral("abcd"));
    EXPECT_EQ(field.text(), QStringLiteral("01abcd6789"));

    // Typing stops at the limit, and text set by code is cut there.
    field.end(false);
    QTest::keyClicks(&field, QStringLiteral("zz"));
    EXPECT_EQ(field.text(), QStringLiteral("01abcd6789"));
    field.setText(QString(20, u'y'));
    EXPECT_EQ(field.text().size(), 10);
}

} // namespace
