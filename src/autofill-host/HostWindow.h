#pragma once

#include <QWidget>

// The frameless window that holds the plug-in's interface, the size of that interface, on top of
// the other windows.
class HostWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize interfaceSize { 420, 380 };

    explicit HostWindow(QWidget* content);

    // Shown in the middle of the screen that holds the pointer, where the user is looking.
    void showCentred();

signals:
    // The window manager (or anyone else) asked the window to close; it stays until the host hides it.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
};
