/*
 * Exercises the password dialog on its own, then the prompt that shows it for a caller on another
 * thread. The dialog tests look its children up by object name, drive them with keys and clicks,
 * and read the outcome from result() and takePassword(). The prompt tests put askPassword() on a
 * worker while the main thread keeps its event loop turning, because that loop is where the dialog
 * appears and gets answered. One test withholds the loop on purpose, to show that dismiss()
 * releases the worker by itself. The last test checks which window dialogParent() picks.
 */
#include "app/shell/lock/PasswordDialog.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/shell/lock/DialogPasswordPrompt.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace Qt::StringLiterals;

// Object names are the link between these tests and the dialog: renaming a child there makes the
// lookup return null here.
QLineEdit* field(QDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(u"password"_s);
}

QLabel* label(QDialog& dialog, const QString& name)
{
    return dialog.findChild<QLabel*>(name);
}

BrandCapsuleButton* button(QDialog& dialog, const QString& name)
{
    return dialog.findChild<BrandCapsuleButton*>(name);
}

// Both colour schemes get a fresh dialog, so a colour that is right in only one of them fails
// under its own trace.
TEST(PasswordDialog, SaysWhatItIsForAndOffersTheKitsButtons)
{
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        Appearance::shared().setColorSchemeOverride(scheme);
        PasswordDialog dialog(u"unlock your Moravelle vault"_s, u"Incorrect password. Try again."_s);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), u"Moravelle"_s);
        EXPECT_TRUE(dialog.isModal());
        ASSERT_NE(label(dialog, u"message"_s), nullptr);
        EXPECT_EQ(label(dialog, u"message"_s)->text(), u"Moravelle is trying to unlock your Moravelle vault."_s);
        ASSERT_NE(label(dialog, u"hint"_s), nullptr);
        EXPECT_EQ(label(dialog, u"hint"_s)->text(), u"Enter your login password to allow this."_s);
        EXPECT_EQ(field(dialog)->placeholderText(), u"Password"_s);
        EXPECT_EQ(field(dialog)->echoMode(), QLineEdit::Password);

        // The wrong password's line, in the kit's error colour.
        QLabel* notice = label(dialog, u"notice"_s);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), u"Incorrect password. Try again."_s);
        notice->ensurePolished();
        EXPECT_EQ(notice->palette().color(notice->foregroundRole()), Palette::danger());

        BrandCapsuleButton* ok = button(dialog, u"okButton"_s);
        BrandCapsuleButton* cancel = button(dialog, u"cancelButton"_s);
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(ok->text(), u"OK"_s);
        EXPECT_TRUE(ok->isProminent());
        EXPECT_EQ(cancel->text(), u"Cancel"_s);
        EXPECT_FALSE(cancel->isProminent());
    }
    // The appearance is shared by the whole process, so the override has to go or later tests
    // would run in the dark scheme.
    Appearance::shared().setColorSchemeOverride(std::nullopt);

    PasswordDialog first(u"unlock your Moravelle vault"_s, QString());
    first.show();
    EXPECT_FALSE(label(first, u"notice"_s)->isVisible());
}

TEST(PasswordDialog, TheFieldHasTheFocusAndTheKeysAnswer)
{
    PasswordDialog dialog(u"unlock your Moravelle vault"_s, QString());
    dialog.show();
    // No widget has the application's focus until its window is active, so the check has to wait
    // for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), field(dialog));
    QTest::keyClicks(field(dialog), u"s3cret pass"_s);
    QTest::keyClick(field(dialog), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.takePassword(), "s3cret pass");
    // Taking the password empties the field, so a second take can return only what was entered
    // since.
    EXPECT_TRUE(field(dialog)->text().isEmpty());
    // The result is UTF-8: these 8 characters become 10 bytes, as ä and ö take two each.
    field(dialog)->setText(u"pässwörd"_s);
    EXPECT_EQ(dialog.takePassword(), u"pässwörd"_s.toUtf8());

    PasswordDialog cancelled(u"unlock your Moravelle vault"_s, QString());
    cancelled.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cancelled));
    QTest::keyClick(field(cancelled), Qt::Key_Escape);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.isVisible());

    PasswordDialog clicked(u"unlock your Moravelle vault"_s, QString());
    clicked.show();
    button(clicked, u"cancelButton"_s)->click();
    EXPECT_EQ(clicked.result(), QDialog::Rejected);
}

// Every text shows whole, however long the reason or the notice.
TEST(PasswordDialog, GrowsWithItsTextAndClipsNothing)
{
    const QString longReason = u"unlock your Moravelle vault "_s.repeated(12).trimmed();
    // Sixty letters without a space give word wrap nowhere to break, so the label needs room for
    // the whole run.
    const QString longWord = u"unlock-"_s + QString(u'x').repeated(60);
    struct Case
    {
        QString reason;
        QString notice;
    };
    const Case cases[] = {
        { u"unlock"_s, QString() },
        { u"unlock your Moravelle vault"_s, u"Incorrect password. Try again."_s },
        { longReason, QString() },
        { longReason, u"Incorrect password. Try again.\nThe account is locked for 10 minutes."_s },
        { longWord, longWord },
    };
    // Set by the first case, which must stay first: against the initial 0 any height would count
    // as growth.
    int shortHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.left(40).toStdString());
        PasswordDialog dialog(c.reason, c.notice);
        dialog.show();
        QCoreApplication::processEvents();
        for (QLabel* text : dialog.findChildren<QLabel*>()) {
            if (!text->isVisible() || text->text().isEmpty())
                continue;
            SCOPED_TRACE(text->objectName().toStdString());
            EXPECT_GE(text->width(), text->minimumSizeHint().width());
            // A wrapped label's height depends on the width it was given, so its size hint would
            // be the wrong measure.
            const int needed = text->wordWrap() ? text->heightForWidth(text->width()) : text->sizeHint().height();
            EXPECT_GE(text->height(), needed);
            // Labels may sit inside nested widgets, so their position is mapped to the dialog
            // before it is compared with the dialog's rectangle.
            EXPECT_TRUE(dialog.rect().contains(QRect(text->mapTo(&dialog, QPoint()), text->size())));
        }
        for (QAbstractButton* action : dialog.findChildren<QAbstractButton*>()) {
            if (action->isVisible()) {
                EXPECT_GE(action->width(), action->sizeHint().width()) << action->text().toStdString();
            }
        }
        if (c.reason == u"unlock"_s) {
            shortHeight = dialog.height();
        } else if (c.reason == longReason) {
            EXPECT_GT(dialog.height(), shortHeight);
        }
    }
}

// The dialog's copy of the password goes: the buffer the field held is overwritten, not just freed.
TEST(PasswordDialog, TakingThePasswordWipesTheFieldsOwnBuffer)
{
    PasswordDialog dialog(u"unlock your Moravelle vault"_s, QString());
    // Typed text lives on the heap, as this does.
    field(dialog)->setText(QString::fromUtf8("correct horse battery"));
    // Shares the field's buffer, as every copy of the field's text does until the field changes.
    const QString seen = field(dialog)->text();
    // The text kept in seen holds on to the old buffer, so it shows what taking the password did
    // to it. A take that merely cleared the field would leave the words readable here, and a write
    // that detached first would change only a new copy.
    const QByteArray password = dialog.takePassword();
    EXPECT_EQ(password, "correct horse battery");
    EXPECT_TRUE(field(dialog)->text().isEmpty());
    EXPECT_FALSE(seen.contains(u"horse"_s)) << seen.toStdString();
}

// Runs askPassword() against a real dialog and keeps what was seen of it. The observations are
// made before the answer is given, as the dialog may be destroyed once it closes.
class DialogPasswordPromptTest : public ::testing::Test
{
protected:
    // Asks from a worker, as owner authentication does, and answers with `answer` once the dialog
    // shows. The dialog runs its own event loop, so the answer comes from a timer inside it.
    bool ask(const QString& notice, const std::function<void(QDialog&)>& answer, QByteArray& password)
    {
        QTimer answering;
        answering.setInterval(10);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            // Null until the question has reached the main thread and the dialog is up, so early
            // ticks just leave it to the next one.
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before answering, so that no later tick answers a second time.
            answering.stop();
            shown = dialog;
            parent = dialog->parentWidget();
            modality = dialog->windowModality();
            noticeText = label(*dialog, u"notice"_s)->text();
            answer(*dialog);
        });
        answering.start();
        // The worker uses the prompt, notice and password by reference. They stay valid because
        // result() below waits for the worker before ask returns.
        QFuture<bool> asked
            = QtConcurrent::run([&] { return prompt.askPassword(u"unlock your Moravelle vault"_s, notice, password); });
        // Waiting here runs the main thread's event loop, which the worker's question needs in
        // order to be shown.
        const bool answered = QTest::qWaitFor([&] { return asked.isFinished(); });
        if (!answered) {
            // Never leave the worker blocked on a dialog nobody answers.
            (void)QTest::qWaitFor([&] {
                prompt.dismiss();
                return asked.isFinished();
            });
        }
        EXPECT_TRUE(answered);
        return asked.result();
    }

    DialogPasswordPrompt prompt;
    QPointer<QDialog> shown;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QString noticeText;
};

TEST_F(DialogPasswordPromptTest, AnswersWithThePasswordOrNothing)
{
    QMainWindow window;
    window.show();
    prompt.setParentWindow(&window);

    QByteArray password;
    EXPECT_TRUE(ask(
        u"Incorrect password. Try again."_s,
        [](QDialog& dialog) {
            QTest::keyClicks(field(dialog), u"secret"_s);
            QTest::keyClick(field(dialog), Qt::Key_Return);
        },
        password));
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(noticeText, u"Incorrect password. Try again."_s);
    EXPECT_FALSE(shown); // gone once answered

    // Cleared so that the empty checks below test the refused attempts and not the earlier answer.
    password.clear();
    EXPECT_FALSE(ask(
        QString(), [](QDialog& dialog) { QTest::keyClick(field(dialog), Qt::Key_Escape); }, password));
    EXPECT_TRUE(password.isEmpty());
    EXPECT_FALSE(ask(
        QString(), [this](QDialog&) { prompt.dismiss(); }, password));
    EXPECT_TRUE(password.isEmpty());
}

// The application going away: the main thread dismisses the prompt from a destructor and then
// waits for the worker, without ever running its event loop again.
TEST_F(DialogPasswordPromptTest, ADismissalEndsTheWaitWithoutTheEventLoop)
{
    std::atomic<bool> asking = false;
    QByteArray password;
    // launch::async forces a separate thread; a deferred task would never set asking, and the loop
    // below would not end.
    std::future<bool> asked = std::async(std::launch::async, [&] {
        asking = true;
        return prompt.askPassword(u"unlock your Moravelle vault"_s, QString(), password);
    });
    while (!asking)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for the question to be posted to the main thread, which does not take it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    prompt.dismiss();
    // Blocks without processing events, so a worker that ends here was released by dismiss()
    // alone.
    const bool ended = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) {
        // Let the question through and dismiss it, so the worker can end.
        (void)QTest::qWaitFor([&] {
            prompt.dismiss();
            return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }
    // Checked only after the rescue above: a future from std::async waits for its task when
    // destroyed, so leaving early with a blocked worker would hang.
    ASSERT_TRUE(ended);
    EXPECT_FALSE(asked.get());
    EXPECT_TRUE(password.isEmpty());
    // The question posted earlier never shows once it was dismissed.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace

// In these cases the active window is preferred to the main window when it is visible and not a
// popup; otherwise the main window is used.
TEST(DialogPasswordPrompt, TheDialogBelongsToAFloatingWindowTheUserIsIn)
{
    QWidget mainWindow;
    mainWindow.show();
    QWidget floating(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    floating.show();
    QWidget popup(nullptr, Qt::Popup | Qt::WindowStaysOnTopHint);

    QApplication::setActiveWindow(&floating);
    EXPECT_EQ(DialogPasswordPrompt::dialogParent(&mainWindow), &floating) << "Quick Access unlocking";
    floating.hide();
    EXPECT_EQ(DialogPasswordPrompt::dialogParent(&mainWindow), &mainWindow);
    popup.show();
    QApplication::setActiveWindow(&popup);
    EXPECT_EQ(DialogPasswordPrompt::dialogParent(&mainWindow), &mainWindow) << "a popup closes under the dialog";
    popup.hide();
    QApplication::setActiveWindow(&mainWindow);
    EXPECT_EQ(DialogPasswordPrompt::dialogParent(&mainWindow), &mainWindow);
}
