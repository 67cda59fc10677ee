#pragma once

#include "autofill-extension/CredentialProviderExtension.h"

#include <QObject>
#include <QString>
#include <memory>

class CredentialProviderFactory;
class HostWindow;
class QPluginLoader;

// How the plug-in ended one request. `user`, `password` and `code` are secrets: whoever takes the
// outcome wipes them (wipe()) once they are used.
struct HostOutcome
{
    enum class Kind
    {
        password,
        oneTimeCode,
        configured,
        cancelled,
    };

    Kind kind = Kind::cancelled;
    QString user;
    QString password;
    QString code;
    // Cancellations.
    QString errorDomain;
    int errorCode = 0;

    void wipe();
};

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
    // the user; a request still open is cancelled first (as userCanceled).
    void list(const QList<CredentialServiceIdentifier>& serviceIdentifiers, bool codes);
    void provide(const CredentialRequest& request, bool withoutUserInteraction);
    void configure();

    // The user closed the window some other way (the window manager): the request is cancelled.
    void cancel();

    // The interface's window, for those who need to tell it apart from others (the fill).
    QWidget* window() const;

signals:
    // Once per request, after the window has been hidden.
    void finished(const HostOutcome& outcome);
};
