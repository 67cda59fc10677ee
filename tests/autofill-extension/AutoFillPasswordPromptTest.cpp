/*
 * Runs the AutoFill password dialog through its blocking askPassword call, made from worker
 * threads while the main thread keeps the event loop turning. A polling timer plays the user: once
 * the dialog is visible, it types, clicks or dismisses. Each outcome returns through atomics that
 * the main thread waits on before joining, because joining first would stall the loop the dialog
 * needs.
 */
#include "autofill-extension/prompt/AutoFillPasswordPrompt.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace AutoFillPasswordPromptTestDetail {

AutoFillPasswordDialog* shownDialog()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<AutoFillPasswordDialog*>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs `answer` on the dialog once it shows: the dialog runs its own event loop, so the test acts
// from within it.
void whenShown(QTimer& poll, std::function<void(AutoFillPasswordDialog&)> answer)
{
    QObject::connect(&poll, &QTimer::timeout, [&poll, answer = std::move(answer)] {
        if (AutoFillPasswordDialog* dialog = shownDialog()) {
            // Stopped before answering, so an answer that lets events run cannot be entered a
            // second time.
            poll.stop();
            answer(*dialog);
        }
    });
    // A zero interval fires on every idle pass of whichever loop is running on this thread, the
    // dialog's own included.
    poll.start(0);
}

} // namespace AutoFillPasswordPromptTestDetail

using namespace AutoFillPasswordPromptTestDetail;

TEST(AutoFillPasswordPromptTest, AsksOnTheMainThreadForAWorker)
{
    AutoFillPasswordPrompt prompt;
    QString message;
    QTimer poll;
    whenShown(poll, [&](AutoFillPasswordDialog& dialog) {
        message = dialog.findChild<QLabel*>(QStringLiteral("message"))->text();
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
        QTest::keyClicks(field, QStringLiteral("s"));
        // Inserted at the cursor, after the typed "s", because keyClicks is meant for plain ASCII
        // keys.
        field->insert(QStringLiteral("écret"));
        dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    QByteArray password;
    std::atomic<bool> answered = false;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        answered = prompt.askPassword(QStringLiteral("fill your saved password"), QString(), password);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    // The join also makes the plain QByteArray safe to read here, as the worker has finished
    // writing it.
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(password, QStringLiteral("sécret").toUtf8());
    EXPECT_EQ(message, QStringLiteral("Moravelle is trying to fill your saved password."));
}

TEST(AutoFillPasswordPromptTest, ADismissedOrClosedPromptAnswersCancelled)
{
    AutoFillPasswordPrompt prompt;
    QTimer poll;
    // The join blocks the main thread inside the timer callback, so dismiss must return without
    // waiting for that thread.
    whenShown(poll, [&](AutoFillPasswordDialog&) {
        // From another thread, as the owner's authentication dismisses it.
        std::thread([&] { prompt.dismiss(); }).join();
    });
    // -1 means no answer yet, 0 refused and 1 given, so the wait ends at either result.
    std::atomic<int> answer = -1;
    std::thread worker([&] {
        QByteArray password;
        answer = prompt.askPassword(QStringLiteral("fill your saved password"), QString(), password) ? 1 : 0;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() >= 0; }, 60000));
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return shownDialog() == nullptr; }, 60000));

    // Once closed, a worker that only now reaches the prompt gets no window and does not wait.
    prompt.close();
    std::thread late([&] {
        QByteArray password;
        answer = prompt.askPassword(QStringLiteral("fill your saved password"), QString(), password) ? 1 : 0;
    });
    // Joined with no event loop running: a call that still needed the main thread would hang here.
    late.join();
    EXPECT_EQ(answer, 0);
}
