/*
 * Keeps at most one frameless, always-on-top window as the current panel and fills it with a
 * widget from a maker registered once for the whole process. Each content gets two callbacks tied
 * to its own window. Closing deletes that window; hiding moves it to m_hidden, where it lives
 * until its content closes it or this object is destroyed.
 */
#include "app/shell/link/SendToPhonePanel.h"

#include "platform/windowsystem/WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace SendToPhonePanelParts {

// Empty until setContentMaker runs, which show tests for.
SendToPhonePanel::MakeContent& registeredMaker()
{
    static SendToPhonePanel::MakeContent maker;
    return maker;
}

} // namespace SendToPhonePanelParts

SendToPhonePanel::SendToPhonePanel(ToastCenter& toasts, WindowSystem& windowSystem, QObject* parent)
    : QObject(parent)
    , m_toasts(toasts)
    , m_windowSystem(windowSystem)
{
}

SendToPhonePanel::~SendToPhonePanel()
{
    delete m_panel.data();
    for (const QPointer<QWidget>& window : m_hidden)
        delete window.data();
}

void SendToPhonePanel::setContentMaker(MakeContent make)
{
    SendToPhonePanelParts::registeredMaker() = std::move(make);
}

void SendToPhonePanel::show(const PhoneDragRequest& request, LinkService& link, QScreen* screen)
{
    // Comes before the checks, so a call that can show nothing still takes the old panel down.
    close();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const MakeContent& make = SendToPhonePanelParts::registeredMaker();
    if (!screen || !make)
        return;

    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("sendToPhonePanel"));
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFocusPolicy(Qt::StrongFocus);
    // The content may keep its callbacks for long; once this object or the window is gone they do
    // nothing.
    QPointer<SendToPhonePanel> self(this);
    QPointer<QWidget> guard(window);
    QWidget* content = make({ request, link, m_toasts,
                              [self, guard] {
                                  if (self && guard)
                                      self->closeWindow(guard);
                              },
                              [self, guard] {
                                  if (self && guard)
                                      self->hideWindow(guard);
                              } });
    if (!content) {
        delete window;
        return;
    }
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->setGeometry(screen->geometry());
    // Creates the native window now; before that windowHandle() is null.
    window->winId();
    m_windowSystem.showOnAllWorkspaces(*window->windowHandle());
    window->show();
    window->raise();
    window->activateWindow();
    m_windowSystem.activateOwnWindow(*window->windowHandle());
    content->setFocus();
    m_panel = window;
}

void SendToPhonePanel::close()
{
    if (m_panel)
        closeWindow(m_panel);
}

void SendToPhonePanel::closeWindow(QWidget* window)
{
    if (m_panel == window)
        m_panel = nullptr;
    // Entries whose window is already gone are dropped too.
    std::erase_if(m_hidden, [window](const QPointer<QWidget>& hidden) { return !hidden || hidden == window; });
    window->hide();
    // The call can come from the content's own callback, so the window must outlive it.
    window->deleteLater();
}

void SendToPhonePanel::hideWindow(QWidget* window)
{
    if (m_panel != window)
        return;
    // With m_panel empty, the next show leaves this window and its work alone.
    m_panel = nullptr;
    window->hide();
    m_hidden.push_back(window);
}
