// The primary selection on a real X server, with xclip standing in for another program.
#include "app/kit/SecretLineEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// What another program reads from the primary selection, while our event loop serves it.
QByteArray primarySelection()
{
    QProcess process;
    process.start(QStringLiteral("xclip"), { "-o", "-selection", "primary" });
    if (!process.waitForStarted(5000))
        return "<xclip missing>";
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return "<xclip hung>";
    return process.readAllStandardOutput();
}

// Selects the whole text with the mouse: a drag from the first character past the last.
void dragAcross(QLineEdit& field)
{
    const int y = field.height() / 2;
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(2, y));
    QTest::mouseMove(&field, QPoint(field.width() - 2, y));
    QTest::mouseRelease(&field, Qt::LeftButton, {}, QPoint(field.width() - 2, y));
}

void show(QLineEdit& field, const QString& text)
{
    field.setText(text);
    field.resize(300, 30);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
}

TEST(SecretLineEditX11, AShownSecretSelectedWithTheMouseNeverReachesThePrimarySelection)
{
    // An ordinary field hands its selection to every program: the leak this guards against.
    QLineEdit ordinary;
    show(ordinary, QStringLiteral("ordinarytext"));
    dragAcross(ordinary);
    ASSERT_EQ(ordinary.selectedText(), QStringLiteral("ordinarytext"));
    ASSERT_EQ(primarySelection(), QByteArray("ordinarytext"));

    SecretLineEdit secret;
    show(secret, QStringLiteral("correcthorse"));
    dragAcross(secret);
    EXPECT_EQ(secret.selectedText(), QStringLiteral("correcthorse")) << "the field still selects";
    EXPECT_EQ(primarySelection(), QByteArray());

    secret.deselect();
    QTest::mouseDClick(&secret, Qt::LeftButton, {}, QPoint(10, secret.height() / 2));
    EXPECT_EQ(secret.selectedText(), QStringLiteral("correcthorse"));
    EXPECT_EQ(primarySelection(), QByteArray()) << "a double click selects the word";

    QTest::keyClick(&secret, Qt::Key_Home);
    QTest::keyClick(&secret, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(secret.selectedText(), QStringLiteral("correcthorse"));
    EXPECT_EQ(primarySelection(), QByteArray()) << "nor one made with the keyboard";

    // A selection made elsewhere is left alone, also while the secret field holds one.
    dragAcross(ordinary);
    EXPECT_EQ(primarySelection(), QByteArray("ordinarytext"));
}

TEST(SecretLineEditX11, AHiddenSecretIsNeverCopiedAndPastingIntoItStillWorks)
{
    QLineEdit ordinary;
    show(ordinary, QStringLiteral("pasted"));
    dragAcross(ordinary);
    ASSERT_EQ(primarySelection(), QByteArray("pasted"));

    SecretLineEdit secret;
    secret.setEchoMode(QLineEdit::Password);
    show(secret, QString());
    QTest::mouseClick(&secret, Qt::MiddleButton, {}, QPoint(10, secret.height() / 2));
    EXPECT_EQ(secret.text(), QStringLiteral("pasted")) << "the middle button pastes as in any field";

    secret.setText(QStringLiteral("hiddensecret"));
    dragAcross(secret);
    EXPECT_EQ(primarySelection(), QByteArray("pasted"));
}

} // namespace
