#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// The screens the Quick Access panel may appear on, the pointer, and where on them the panel goes.
// Kept apart from the window so that the choice can be checked for any arrangement of screens.
struct QuickAccessScreens
{
    struct Screen
    {
        QRect frame;
        // Without the desktop's panels and docks.
        QRect available;
    };

    // In the order the system lists them.
    QList<Screen> screens;
    std::optional<Screen> primary;
    QPoint pointer;

    // The desktop's screens and the pointer now.
    static QuickAccessScreens current();

    // The available area of the first screen whose frame holds the pointer, else the primary
    // screen's; none without any screen.
    std::optional<QRect> chosenArea() const;

    // A quarter of the area's height below its top.
    static int topEdge(const QRect& area);
    // Where a window of `size` goes: centred across the area, its top at `topEdge`.
    static QPoint origin(const QRect& area, QSize size);
};
