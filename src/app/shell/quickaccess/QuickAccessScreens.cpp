/*
 * Takes a snapshot of the screens and pointer, then works out a window position from those plain
 * values alone.
 */
#include "app/shell/quickaccess/QuickAccessScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

QuickAccessScreens QuickAccessScreens::current()
{
    QuickAccessScreens result;
    for (QScreen* screen : QGuiApplication::screens())
        result.screens.append({ screen->geometry(), screen->availableGeometry() });
    if (QScreen* primary = QGuiApplication::primaryScreen())
        result.primary = Screen { primary->geometry(), primary->availableGeometry() };
    result.pointer = QCursor::pos();
    return result;
}

std::optional<QRect> QuickAccessScreens::chosenArea() const
{
    for (const Screen& screen : screens) {
        // The full frame is tested, so a pointer over a desktop panel still picks that screen.
        if (screen.frame.contains(pointer))
            return screen.available;
    }
    if (primary)
        return primary->available;
    return std::nullopt;
}

int QuickAccessScreens::topEdge(const QRect& area)
{
    // An area at y 25, 1055 high, gives 25 + 264 = 289.
    return area.y() + int(std::lround(0.25 * area.height()));
}

QPoint QuickAccessScreens::origin(const QRect& area, QSize size)
{
    // A 480 wide window in a 1920 wide area starts 720 in; one wider than the area starts left of
    // it.
    return { area.x() + int(std::lround(0.5 * (area.width() - size.width()))), topEdge(area) };
}
