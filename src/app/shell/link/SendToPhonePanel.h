#pragma once

#include "app/shell/link/PhoneDragRequest.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class LinkService;
class QScreen;
class QWidget;
class ToastCenter;
class WindowSystem;

// The full-screen panel on which a record's card is dragged off the screen's edge towards the phone.
// Its content comes from the device-link screens, handed in at start-up. Every show makes a new
// panel. Main thread only.
class SendToPhonePanel : public QObject
{
    Q_OBJECT
public:
    struct ContentRequest
    {
        PhoneDragRequest request;
        LinkService& link;
        // Where a send that goes on after Hide tells how it ended.
        ToastCenter& toasts;
        // Closes this content's panel, never a later one.
        std::function<void()> onClose;
        // Takes this content's panel off the screen while the content goes on working; it closes
        // the panel with onClose once done.
        std::function<void()> onHide;
    };
    using MakeContent = std::function<QWidget*(const ContentRequest&)>;

    SendToPhonePanel(ToastCenter& toasts, WindowSystem& windowSystem, QObject* parent = nullptr);
    ~SendToPhonePanel() override;

    static void setContentMaker(MakeContent make);

    // The panel on screen; none while nothing is shown.
    QWidget* panel() const { return m_panel; }

    // Replaces any panel on screen with a new one covering `screen` (the primary screen when none),
    // on every workspace, and gives it the focus. Shows nothing when there is no screen or no
    // content maker.
    void show(const PhoneDragRequest& request, LinkService& link, QScreen* screen);
    void close();

private:
    void closeWindow(QWidget* window);
    void hideWindow(QWidget* window);

    ToastCenter& m_toasts;
    WindowSystem& m_windowSystem;
    QPointer<QWidget> m_panel;
    // Panels hidden while their send goes on.
    std::vector<QPointer<QWidget>> m_hidden;
};
