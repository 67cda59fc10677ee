/*
 * Checks that showing the app gives a visible main window with the title "Moravelle".
 */
#include "app/MoravelleMacApp.h"

#include <gtest/gtest.h>

namespace {

TEST(MoravelleMacApp, OpensTheMainWindow)
{
    MoravelleMacApp app;
    app.show();
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_EQ(app.mainWindow()->windowTitle(), QStringLiteral("Moravelle"));
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

} // namespace
