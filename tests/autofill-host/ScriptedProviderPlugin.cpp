// The tests' stand-in for the AutoFill plug-in: what it does depends on the request (the first site
// of a list, the user of an identity), and it writes every call the host makes, with what the
// window looked like, as one line each to the file named by MORAVELLE_TEST_PLUGIN_LOG.
#include "autofill-extension/CredentialProviderExtension.h"

#include <QFile>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace scripted {

// Answers a request in one of two ways: at once, from inside the host's call, or later, by leaving
// a function in `m_onAppear` that `viewDidAppear` runs. Together they let a test drive the host
// both with and without a window.
class Controller : public CredentialProviderController
{
public:
    explicit Controller(ExtensionContext& context)
        : m_context(context)
    {
    }

    // The label is made on the first call and stays owned by the controller. `viewDidAppear` and
    // `viewDidDisappear` use `m_view` without a check, so this has to have been called before
    // them.
    QWidget* view() override
    {
        if (!m_view) {
            m_view = std::make_unique<QLabel>(QStringLiteral("Scripted"));
            m_view->resize(420, 380);
        }
        return m_view.get();
    }

    void viewDidAppear() override
    {
        const Call call(*this);
        const QWidget* window = m_view->window();
        const Qt::WindowFlags flags = window->windowFlags();
        // The truth values are written as 1 or 0.
        log(QStringLiteral("appear visible=%1 size=%2x%3 frameless=%4 ontop=%5")
                .arg(window->isVisible())
                .arg(window->width())
                .arg(window->height())
                .arg(flags.testFlag(Qt::FramelessWindowHint))
                .arg(flags.testFlag(Qt::WindowStaysOnTopHint)));
        // The member is emptied before the function runs, so an answer is given at most once even
        // if the window appears again. The function runs while this call is still marked, so a
        // marked call the host makes in response is logged as reentered.
        if (m_onAppear)
            std::exchange(m_onAppear, nullptr)();
    }

    void viewDidDisappear() override
    {
        const Call call(*this);
        log(QStringLiteral("disappear visible=%1").arg(m_view->window()->isVisible()));
        // An answer still waiting is dropped, so it cannot be sent for a window that has already
        // gone.
        m_onAppear = nullptr;
    }

    void prepareCredentialList(const QList<CredentialServiceIdentifier>& identifiers) override
    {
        const Call call(*this);
        QStringList sites;
        for (const auto& identifier : identifiers)
            sites.append(
                identifier.identifier
                + (identifier.type == CredentialServiceIdentifier::Type::url ? QStringLiteral("(url)") : QString()));
        log(QStringLiteral("list ") + sites.join(QLatin1Char(' ')));
        // Only the first identifier chooses the behaviour; the others are just logged. An empty
        // list gives an empty text, which matches no site and so leaves the request open.
        const QString first = identifiers.isEmpty() ? QString() : identifiers.first().identifier;
        if (first == QLatin1String("pick.example"))
            m_onAppear = [this] { m_context.completeRequest(QStringLiteral("alice"), QStringLiteral("pa55\"word")); };
        else if (first == QLatin1String("cancel.example"))
            m_context.cancelRequest(QLatin1String(ExtensionError::domain), ExtensionError::userCanceled);
        else if (first == QLatin1String("close.example"))
            m_onAppear = [this] { QTimer::singleShot(0, m_view.get(), [this] { m_view->window()->close(); }); };
        // Anything else waits for the user, who never comes.
    }

    void prepareOneTimeCodeCredentialList(const QList<CredentialServiceIdentifier>& identifiers) override
    {
        const Call call(*this);
        log(QStringLiteral("listCodes %1").arg(identifiers.size()));
        m_onAppear = [this] { m_context.completeOneTimeCodeRequest(QStringLiteral("123456")); };
    }

    // Both branches answer before returning, so no window is needed: the user "silent" gets a
    // password, and anyone else makes the host hear that interaction is required.
    void provideCredentialWithoutUserInteraction(const CredentialRequest& request) override
    {
        const Call call(*this);
        log(QStringLiteral("provideWithoutUI ") + request.identity.user);
        if (request.identity.user == QLatin1String("silent"))
            m_context.completeRequest(request.identity.user, QStringLiteral("quiet"));
        else
            m_context.cancelRequest(QLatin1String(ExtensionError::domain), ExtensionError::userInteractionRequired);
    }

    void prepareInterfaceToProvideCredential(const CredentialRequest& request) override
    {
        const Call call(*this);
        const auto& identity = request.identity;
        // The last three texts go into a single `arg` call, which replaces them together, so a
        // user name containing `%5` is not taken for a placeholder.
        log(QStringLiteral("provideInterface %1 %2 %3 %4 %5")
                .arg(request.type)
                .arg(identity.kind == CredentialRequestIdentity::Kind::oneTimeCode ? QStringLiteral("code")
                                                                                   : QStringLiteral("password"))
                .arg(identity.serviceIdentifier.identifier, identity.user,
                     identity.recordIdentifier.value_or(QStringLiteral("-"))));
        // Such a request is cancelled at once and returns before `m_onAppear` is set, so no second
        // answer can follow.
        if (!identity.recordIdentifier) {
            m_context.cancelRequest(QLatin1String(ExtensionError::domain), ExtensionError::credentialIdentityNotFound);
            return;
        }
        // The user name is captured by value because the function runs after this call has
        // returned, when the request may no longer exist.
        if (request.type == CredentialRequest::oneTimeCode)
            m_onAppear = [this] { m_context.completeOneTimeCodeRequest(QStringLiteral("654321")); };
        else
            m_onAppear = [this, user = identity.user] { m_context.completeRequest(user, QStringLiteral("secret")); };
    }

    void prepareInterfaceForExtensionConfiguration() override
    {
        const Call call(*this);
        log(QStringLiteral("configure"));
        m_onAppear = [this] { m_context.completeExtensionConfigurationRequest(); };
    }

private:
    // Marks a call into the controller; one that begins inside another is written down.
    class Call
    {
    public:
        explicit Call(Controller& controller)
            : m_controller(controller)
        {
            // The comparison uses the depth before the increment: an outermost call sees 0, one
            // nested inside it sees 1 and writes "reentered" ahead of its own line.
            if (m_controller.m_depth++ > 0)
                m_controller.log(QStringLiteral("reentered"));
        }
        // Runs on early returns as well, so the depth is back at 0 once the outermost call ends.
        ~Call() { --m_controller.m_depth; }

    private:
        Controller& m_controller;
    };

    // The file is opened and closed for each line, so a line is in the file as soon as the call
    // returns and another process can read it. Without the variable, or if the file cannot be
    // opened, the line is dropped silently.
    void log(const QString& line)
    {
        QFile file(qEnvironmentVariable("MORAVELLE_TEST_PLUGIN_LOG"));
        if (file.fileName().isEmpty() || !file.open(QIODevice::Append))
            return;
        file.write(line.toUtf8() + '\n');
    }

    // Held by reference, so the context has to outlive the controller and the functions in
    // `m_onAppear` that use it.
    ExtensionContext& m_context;
    std::unique_ptr<QLabel> m_view;
    // The answer that waits for the window; empty when there is none.
    std::function<void()> m_onAppear;
    int m_depth = 0;
};

} // namespace scripted

class ScriptedProviderPlugin : public QObject, public CredentialProviderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CredentialProviderFactory_iid)
    Q_INTERFACES(CredentialProviderFactory)
public:
    // Each call makes a new controller, owned by the caller.
    std::unique_ptr<CredentialProviderController> create(ExtensionContext& context) override
    {
        return std::make_unique<scripted::Controller>(context);
    }
};

#include "ScriptedProviderPlugin.moc"
