#pragma once

#include "autofill-extension/CredentialProviderExtension.h"
#include "autofill-host/HostOutcome.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class HostWindow;
class QPluginLoader;

// Plays the desktop's part for the AutoFill plug-in: loads it from beside this program, shows its
// interface in a frameless window while a request needs it, and ends each request with one
// outcome. One request at a time; main thread only. Never talks to the application.
class AutoFillHost : public QObject, private ExtensionContext
{
    Q_OBJECT
public:
    explicit AutoFillHost(QObject* parent = nullptr);
    ~AutoFillHost() override;

    // The plug-in file beside this program.
    static QString defaultPluginPath();
    // False with a reason when the plug-in cannot be loaded or is not ours.
    bool load(const QString& pluginPath, QString* error);

    // Each starts one request and ends with finished(). The window shows while the plug-in needs
    // the user; a request still open is cancelled first (as userCanceled). A request that asks
    // for the user's interaction without it (code 100) is shown the interface, as the desktop
    // does; that is not its end.
    void list(const QList<CredentialServiceIdentifier>& serviceIdentifiers, bool codes);
    void provide(const CredentialRequest& request, bool withoutUserInteraction);
    void configure();

    // The user closed the window some other way (the window manager): the request is cancelled.
    void cancel();

    // The interface's window, for those who need to tell it apart from others (the fill); none
    // before the plug-in is loaded.
    QWidget* window() const;

signals:
    // Once per request, after the window has been hidden, never from within a call of the
    // plug-in. The host wipes the outcome's secrets once every receiver has returned; a receiver
    // that keeps a copy wipes that.
    void finished(const HostOutcome& outcome);

private:
    enum class Step
    {
        none,
        list,
        withoutUserInteraction,
        userInterface,
        configuration,
    };

    // Ends what is open, then opens a request that `step` starts.
    void begin(Step step);
    bool isOpen(quint64 request) const { return m_step != Step::none && m_request == request; }
    void showInterface();
    // The request is over from now on; the rest of its end waits for the event loop.
    void end(HostOutcome outcome);
    void deliverEnding();
    void provideWithInterface(quint64 request);

    void completeRequest(const QString& user, const QString& password) override;
    void completeOneTimeCodeRequest(const QString& code) override;
    void cancelRequest(const QString& domain, int code) override;
    void completeExtensionConfigurationRequest() override;

    std::unique_ptr<QPluginLoader> m_loader;
    std::unique_ptr<HostWindow> m_window;
    std::unique_ptr<CredentialProviderController> m_controller;
    Step m_step = Step::none;
    // Counts the requests, so that a step left waiting knows whether its request is still open.
    quint64 m_request = 0;
    // The request to provide, for its interface after a code 100.
    std::optional<CredentialRequest> m_credentialRequest;
    bool m_shown = false;
    std::optional<HostOutcome> m_ending;
};
