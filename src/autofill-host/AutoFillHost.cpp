/*
 * Carries one plug-in request at a time from its start to a single outcome. The public starters go
 * through begin(), which closes any earlier request and numbers the new one, and then call the
 * controller, which reports back through the complete and cancel methods. Those meet in end(),
 * which stores the outcome and queues deliverEnding(), where the window is hidden and finished()
 * emitted. The controller may report before the call that started it has returned, so the window
 * is shown only after isOpen() has confirmed the request's number.
 */
#include "autofill-host/AutoFillHost.h"

#include "autofill-host/HostWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QWidget>

AutoFillHost::AutoFillHost(QObject* parent)
    : QObject(parent)
{
}

AutoFillHost::~AutoFillHost()
{
    if (m_shown && m_controller)
        m_controller->viewDidDisappear();
    // The controller owns its view, which sits in the window: the controller goes first.
    m_controller.reset();
    m_window.reset();
    // A queued deliverEnding() is dropped along with this object, so an outcome still waiting for
    // it is wiped here and finished() is not emitted.
    if (m_ending)
        m_ending->wipe();
}

QString AutoFillHost::defaultPluginPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/MoravelleAutoFill.so");
}

bool AutoFillHost::load(const QString& pluginPath, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Once a plug-in is loaded, further calls succeed without looking at the path, so the first
    // one stays in use.
    if (m_controller)
        return true;
    if (!QFileInfo(pluginPath).isFile())
        return fail(QStringLiteral("The AutoFill plug-in is missing: %1").arg(pluginPath));
    auto loader = std::make_unique<QPluginLoader>(pluginPath);
    // Read from the file without loading it: a plug-in of some other kind never runs here.
    if (loader->metaData().value(QLatin1String("IID")).toString() != QLatin1String(CredentialProviderFactory_iid))
        return fail(QStringLiteral("%1 is not Moravelle's AutoFill plug-in.").arg(pluginPath));
    auto* factory = qobject_cast<CredentialProviderFactory*>(loader->instance());
    if (!factory)
        return fail(QStringLiteral("The AutoFill plug-in could not be loaded: %1").arg(loader->errorString()));
    // This object is passed as the context, so the controller's results arrive in the private
    // overrides at the end of this class.
    std::unique_ptr<CredentialProviderController> controller = factory->create(*this);
    if (!controller || !controller->view())
        return fail(QStringLiteral("The AutoFill plug-in has no interface to show."));
    m_controller = std::move(controller);
    m_window = std::make_unique<HostWindow>(m_controller->view());
    connect(m_window.get(), &HostWindow::closeRequested, this, &AutoFillHost::cancel);
    // Kept loaded for the life of the process: the controller's code lives in it.
    m_loader = std::move(loader);
    return true;
}

QWidget* AutoFillHost::window() const
{
    return m_window.get();
}

void AutoFillHost::list(const QList<CredentialServiceIdentifier>& serviceIdentifiers, bool codes)
{
    begin(Step::list);
    if (!m_controller)
        return;
    // Saved before the controller is called: if it ends the request inside that call, m_step is
    // already none afterwards and the window stays hidden.
    const quint64 request = m_request;
    if (codes)
        m_controller->prepareOneTimeCodeCredentialList(serviceIdentifiers);
    else
        m_controller->prepareCredentialList(serviceIdentifiers);
    if (isOpen(request))
        showInterface();
}

void AutoFillHost::provide(const CredentialRequest& request, bool withoutUserInteraction)
{
    begin(withoutUserInteraction ? Step::withoutUserInteraction : Step::userInterface);
    if (!m_controller)
        return;
    // Stored after begin(), which clears it, and before the controller runs, because
    // cancelRequest() may need it for a second attempt with the interface.
    m_credentialRequest = request;
    if (withoutUserInteraction)
        m_controller->provideCredentialWithoutUserInteraction(request);
    else
        provideWithInterface(m_request);
}

void AutoFillHost::provideWithInterface(quint64 request)
{
    // A queued call can come late: if it was left for request 5 and request 6 has begun since,
    // isOpen(5) is false and nothing is shown.
    if (!isOpen(request) || !m_credentialRequest)
        return;
    m_controller->prepareInterfaceToProvideCredential(*m_credentialRequest);
    if (isOpen(request))
        showInterface();
}

void AutoFillHost::configure()
{
    begin(Step::configuration);
    if (!m_controller)
        return;
    const quint64 request = m_request;
    m_controller->prepareInterfaceForExtensionConfiguration();
    if (isOpen(request))
        showInterface();
}

void AutoFillHost::cancel()
{
    end(HostOutcome::userCanceled());
}

void AutoFillHost::begin(Step step)
{
    cancel();
    // The earlier request's end comes before anything of the new one.
    deliverEnding();
    ++m_request;
    m_step = step;
    m_credentialRequest.reset();
    // Without a plug-in the new request is cancelled at once, so the caller still gets its
    // finished() from the event loop.
    if (!m_controller)
        cancel();
}

void AutoFillHost::showInterface()
{
    if (m_shown)
        return;
    m_window->showCentred();
    m_shown = true;
    m_controller->viewDidAppear();
}

void AutoFillHost::end(HostOutcome outcome)
{
    // The first outcome wins and a later one is wiped and dropped. This also makes cancel() do
    // nothing when no request is open.
    if (m_step == Step::none) {
        outcome.wipe();
        return;
    }
    m_step = Step::none;
    m_credentialRequest.reset();
    m_ending = std::move(outcome);
    // The plug-in may still be inside the call that ended the request: the window is hidden and the
    // plug-in told so only once that call has returned.
    QMetaObject::invokeMethod(this, &AutoFillHost::deliverEnding, Qt::QueuedConnection);
}

void AutoFillHost::deliverEnding()
{
    // begin() also calls this directly, so the call queued by end() may find the outcome already
    // delivered.
    if (!m_ending)
        return;
    // Taken out before the window and the receivers are involved, so that a receiver starting a
    // new request from finished() cannot have the same outcome delivered twice.
    HostOutcome outcome = std::move(*m_ending);
    m_ending.reset();
    if (m_shown) {
        m_window->hide();
        m_shown = false;
        m_controller->viewDidDisappear();
    }
    emit finished(outcome);
    outcome.wipe();
}

void AutoFillHost::completeRequest(const QString& user, const QString& password)
{
    HostOutcome outcome;
    outcome.kind = HostOutcome::Kind::password;
    outcome.user = user;
    outcome.password = password;
    end(std::move(outcome));
}

void AutoFillHost::completeOneTimeCodeRequest(const QString& code)
{
    HostOutcome outcome;
    outcome.kind = HostOutcome::Kind::oneTimeCode;
    outcome.code = code;
    end(std::move(outcome));
}

void AutoFillHost::cancelRequest(const QString& domain, int code)
{
    // Leaving the withoutUserInteraction step means the same code a second time ends the request,
    // so it cannot loop. The number stays the same because the request is still open.
    if (m_step == Step::withoutUserInteraction && domain == QLatin1String(ExtensionError::domain)
        && code == ExtensionError::userInteractionRequired) {
        // What the desktop does: the same request again, this time with the interface.
        m_step = Step::userInterface;
        const quint64 request = m_request;
        QMetaObject::invokeMethod(
            this, [this, request] { provideWithInterface(request); }, Qt::QueuedConnection);
        return;
    }
    end(HostOutcome::cancelled(domain, code));
}

void AutoFillHost::completeExtensionConfigurationRequest()
{
    HostOutcome outcome;
    outcome.kind = HostOutcome::Kind::configured;
    end(std::move(outcome));
}
