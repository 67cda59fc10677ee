/*
 * Wraps a content widget in a borderless, fixed-size dialog without margins and turns each close
 * event into a signal, so that the owner controls when the window disappears.
 */
#include "autofill-host/HostWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

HostWindow::HostWindow(QWidget* content)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    setFixedSize(interfaceSize);
}

void HostWindow::showCentred()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt() gives null when the pointer lies on no screen. With no primary screen either, the
    // window is shown without being moved.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - QPoint(interfaceSize.width() / 2, interfaceSize.height() / 2));
    show();
    raise();
    activateWindow();
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    // Hiding is the host's to do, after it has ended the request.
    event->ignore();
    emit closeRequested();
}
