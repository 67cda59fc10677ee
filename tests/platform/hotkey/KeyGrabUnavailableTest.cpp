#include "platform/hotkey/X11KeyGrab.h"

#include <gtest/gtest.h>

namespace {

// Under Wayland, without a display or without a GUI application there is no X connection to grab on.
TEST(KeyGrabWithoutX11, EveryGrabIsRefused)
{
    EXPECT_FALSE(X11KeyGrab::isAvailable());
    X11KeyGrab grab;
    EXPECT_FALSE(grab.grab(Qt::Key_Space, Qt::AltModifier | Qt::ShiftModifier));
    grab.release();
}

} // namespace
