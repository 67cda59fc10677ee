/*
 * Carries one fill from the request to the program's exit status. The Qt platform in use decides
 * between typing into an X11 window and copying to the clipboard. Both paths block in a local
 * event loop until the host reports its outcome, use the password or code found there, and wipe
 * the outcome before they return. An outcome of another kind ends with status 1 and no message.
 */
#include "autofill-host/fill/FillCommand.h"

#include "autofill-host/AutoFillHost.h"
#include "autofill-host/fill/ClipboardFill.h"
#include "autofill-host/fill/FillIdentifiers.h"
#include "autofill-host/fill/KeystrokeFill.h"
#include "common/ScopedWipe.h"
#include "platform/keyboard/XTestKeystrokeTyper.h"
#include "platform/pasteboard/SystemPasteboard.h"
#include "platform/settings/Settings.h"
#include "platform/windowsystem/X11WindowSystem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <cstdio>

namespace FillSteps {

void tell(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// The host's one request, waited for; the outcome is the caller's to wipe.
HostOutcome list(AutoFillHost& host, const QList<CredentialServiceIdentifier>& identifiers, bool codes)
{
    HostOutcome taken;
    bool finished = false;
    QEventLoop loop;
    const QMetaObject::Connection connection
        = QObject::connect(&host, &AutoFillHost::finished, &loop, [&](const HostOutcome& outcome) {
              taken = outcome;
              finished = true;
              loop.quit();
          });
    host.list(identifiers, codes);
    // The host may report its outcome from inside list(). A quit() sent before exec() has no
    // effect, so without this flag the loop would then wait for a signal that has already come.
    if (!finished)
        loop.exec();
    QObject::disconnect(connection);
    return taken;
}

// The target window and the typing support are settled before the host is asked, so a fill that
// cannot be typed ends before a login is requested.
int typeInto(AutoFillHost& host, const FillOptions& options)
{
    X11WindowSystem windowSystem;
    XTestKeystrokeTyper typer;
    // Noted before our window shows, which would take the focus.
    const std::optional<ForeignWindow> window = windowSystem.frontmostForeignWindow();
    if (!window) {
        tell(QCoreApplication::translate("FillCommand", "No window of another program is active; nothing to fill."));
        return 1;
    }
    if (!typer.isAvailable()) {
        tell(
            QCoreApplication::translate("FillCommand", "This X server does not let programs type (XTest is missing)."));
        return 1;
    }

    HostOutcome outcome = list(host, fillServiceIdentifiers(windowSystem.title(*window), options.url), options.code);
    // Declared right after the outcome so that each return below, the one for an unexpected kind
    // included, wipes it.
    const ScopedWipe wipeOutcome([&] { outcome.wipe(); });
    KeystrokeFill fill(windowSystem, typer, *window);
    KeystrokeFill::Result result;
    if (outcome.kind == HostOutcome::Kind::password)
        result = fill.typeLogin(outcome.user, outcome.password);
    else if (outcome.kind == HostOutcome::Kind::oneTimeCode)
        result = fill.typeCode(outcome.code);
    else
        return 1;
    if (result == KeystrokeFill::Result::typed)
        return 0;
    tell(KeystrokeFill::message(result));
    return 1;
}

int copy(AutoFillHost& host, const FillOptions& options)
{
    HostOutcome outcome = list(host, fillServiceIdentifiers({}, options.url), options.code);
    const ScopedWipe wipeOutcome([&] { outcome.wipe(); });
    QString label;
    // Points into the outcome instead of copying, so there is no second string to wipe. It must
    // not be read after the outcome is wiped.
    QString* secret = nullptr;
    if (outcome.kind == HostOutcome::Kind::password) {
        label = QCoreApplication::translate("FillCommand", "Password");
        secret = &outcome.password;
    } else if (outcome.kind == HostOutcome::Kind::oneTimeCode) {
        label = QCoreApplication::translate("FillCommand", "Code");
        secret = &outcome.code;
    } else {
        return 1;
    }

    SystemPasteboard pasteboard;
    ClipboardFill fill(pasteboard, ClipboardFill::clearSeconds(Settings::standard()));
    QEventLoop loop;
    QObject::connect(&fill, &ClipboardFill::finished, &loop, &QEventLoop::quit);
    tell(fill.copy(*secret, label));
    // Our copy goes; the clipboard keeps its own until it is cleared.
    outcome.wipe();
    // With a clear time this waits the whole time out, even when something else is copied
    // meanwhile; without one it ends once something else is copied.
    loop.exec();
    return 0;
}

} // namespace FillSteps

int runFill(AutoFillHost& host, const FillOptions& options)
{
    // Asked first, so a Wayland session in which Qt runs through xcb takes the typing path
    // although WAYLAND_DISPLAY is set.
    if (QGuiApplication::platformName() == u"xcb")
        return FillSteps::typeInto(host, options);
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return FillSteps::copy(host, options);
    FillSteps::tell(QCoreApplication::translate("FillCommand", "Filling needs an X11 or Wayland desktop."));
    return 1;
}
