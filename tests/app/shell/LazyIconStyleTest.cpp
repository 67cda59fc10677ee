#include "app/shell/LazyIconStyle.h"

#include "app/kit/Appearance.h"
#include "app/shell/lock/LockView.h"
#include "app/shell/lock/LockViewModel.h"
#include "support/LockServiceFixture.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The application's style for the test's length; the one before comes back afterwards.
class ApplicationStyle
{
public:
    explicit ApplicationStyle(QStyle* style)
        : m_before(QApplication::style()->name())
    {
        QApplication::setStyle(style);
    }
    ~ApplicationStyle() { QApplication::setStyle(QStyleFactory::create(m_before)); }

private:
    QString m_before;
};

// A window as the program opens it: menus over the lock screen; still, so that two draw alike.
class LockWindow : public LockServiceFixture
{
public:
    LockWindow()
    {
        Appearance::shared().setReduceMotion(true);
        for (const char* title : { "File", "Edit", "View", "Window", "Help" })
            window.menuBar()->addMenu(QString::fromLatin1(title));
        window.setCentralWidget(new LockView(new LockViewModel(lockService(), settings)));
        window.resize(960, 640);
        window.show();
        QCoreApplication::processEvents();
    }
    ~LockWindow() { Appearance::shared().setReduceMotion(false); }

    QImage image() { return window.grab().toImage(); }

    QMainWindow window;
};

QImage iconImage(const QIcon& icon, int side)
{
    return icon.pixmap(QSize(side, side)).toImage();
}

TEST(LazyIconStyle, DrawsAsTheApplicationStyleAndTheOverflowIconComesWhenNeeded)
{
    QImage plain;
    {
        LockWindow window;
        plain = window.image();
    }
    ApplicationStyle style(new LazyIconStyle);
    const QStyle& base = *static_cast<LazyIconStyle*>(QApplication::style())->baseStyle();
    EXPECT_EQ(LockWindow().image(), plain);

    // Narrower than its menus, a menu bar shows its overflow button with the style's own icon.
    QMainWindow narrow;
    for (const char* title : { "File", "Edit", "View", "Window", "Help" })
        narrow.menuBar()->addMenu(QString::fromLatin1(title));
    narrow.resize(60, 200);
    narrow.show();
    QCoreApplication::processEvents();
    auto* overflow = narrow.menuBar()->findChild<QToolButton*>();
    ASSERT_NE(overflow, nullptr);
    EXPECT_TRUE(overflow->isVisible());
    const QIcon expected = base.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_FALSE(overflow->icon().isNull());
    EXPECT_EQ(overflow->icon().availableSizes(), expected.availableSizes());
    for (const int side : { 8, 16, 32 })
        EXPECT_EQ(iconImage(overflow->icon(), side), iconImage(expected, side)) << side;
    // Other icons come from the style unchanged.
    EXPECT_EQ(iconImage(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton), 16),
              iconImage(base.standardIcon(QStyle::SP_DialogOkButton), 16));
}

} // namespace
