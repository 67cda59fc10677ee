/*
 * Checks the process owner's login password through PAM. authenticate() starts a PAM transaction
 * for each attempt; PAM calls converse() back on the same thread, which asks the PasswordPrompt
 * and hands over the answer. Both sides share one Conversation, which carries messages forward to
 * the next prompt and records a dismissal. Invalidating the context from another thread dismisses
 * the prompt and so ends the blocking PAM call. canAuthenticate() asks the passwd tool instead and
 * never prompts.
 */
#include "platform/auth/PamOwnerAuthenticator.h"

#include "common/SecureWipe.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/auth/PasswordPrompt.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>
#include <vector>

namespace {

// Reaches converse() through PAM's untyped data pointer. It lives on the stack of authenticate()
// and outlasts all attempts, so a notice can pass from one to the next.
struct Conversation
{
    PasswordPrompt* prompt = nullptr;
    AuthenticationContext* context = nullptr;
    QString reason;
    QString notice;
    // Tells a cancelled prompt from a wrong password, which the PAM result alone does not do
    // reliably.
    bool dismissed = false;
};

// The array comes from calloc, so entries not yet answered are null and skipped. Each password is
// overwritten before its memory goes back to the heap.
void freeResponses(pam_response* responses, int count)
{
    for (int i = 0; i < count; ++i) {
        if (char* text = responses[i].resp) {
            OPENSSL_cleanse(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(responses);
}

// The PAM conversation callback. On success PAM takes over the array and its strings and releases
// them with free(), so both must come from the C allocator; on every failure they are released
// here.
int converse(int count, const pam_message** messages, pam_response** answer, void* data)
{
    auto* conversation = static_cast<Conversation*>(data);
    // Checked before the count is cast to an unsigned size and used for the allocation.
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* responses = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!responses)
        return PAM_BUF_ERR;

    for (int i = 0; i < count; ++i) {
        const pam_message* message = messages[i];
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF: {
            // Catches an invalidation that came before the prompt was opened, when dismissing had
            // no window to close.
            if (conversation->context->isInvalidated()) {
                conversation->dismissed = true;
                freeResponses(responses, count);
                return PAM_CONV_ERR;
            }
            QByteArray password;
            const bool answered
                = conversation->prompt->askPassword(conversation->reason, conversation->notice, password);
            // It has been shown now; a further prompt starts with only what comes after it.
            conversation->notice.clear();
            // An answer given while the context was being invalidated is thrown away as well.
            if (!answered || conversation->context->isInvalidated()) {
                secureWipe(password);
                conversation->dismissed = true;
                freeResponses(responses, count);
                return PAM_CONV_ERR;
            }
            // PAM needs a terminated string of its own, so our copy can be wiped at once.
            responses[i].resp = strndup(password.constData(), static_cast<size_t>(password.size()));
            secureWipe(password);
            if (!responses[i].resp) {
                freeResponses(responses, count);
                return PAM_BUF_ERR;
            }
            break;
        }
        case PAM_TEXT_INFO:
        case PAM_ERROR_MSG:
            // Shown with the next prompt, e.g. "account locked for 10 minutes".
            if (message->msg && *message->msg) {
                if (!conversation->notice.isEmpty())
                    conversation->notice += QLatin1Char('\n');
                conversation->notice += QString::fromLocal8Bit(message->msg);
            }
            break;
        default:
            // A module that wants visible input (a user name) is not something we can answer.
            freeResponses(responses, count);
            return PAM_CONV_ERR;
        }
    }
    // Some modules send messages without room for answers.
    if (!answer) {
        freeResponses(responses, count);
        return PAM_SUCCESS;
    }
    *answer = responses;
    return PAM_SUCCESS;
}

} // namespace

PamOwnerAuthenticator::PamOwnerAuthenticator(PasswordPrompt& prompt)
    : PamOwnerAuthenticator(prompt, Options {})
{
}

PamOwnerAuthenticator::PamOwnerAuthenticator(PasswordPrompt& prompt, Options options)
    : m_prompt(prompt)
    , m_options(std::move(options))
{
}

QString PamOwnerAuthenticator::processOwnerName()
{
    // The entry's strings point into this buffer, so the name is copied out before returning.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // A return of 0 with a null result means that the user id has no entry; that also gives an
    // empty name.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

// For the user "name", the line "name NP 2024-01-01" gives none and "name L 2024-01-01" gives
// locked. A line about another user, an empty line or a state not listed gives unknown, which
// canAuthenticate() leaves to PAM.
PamOwnerAuthenticator::LoginPassword PamOwnerAuthenticator::parsePasswdStatus(QByteArrayView line, const QString& user)
{
    const QList<QByteArray> fields = line.trimmed().toByteArray().split(' ');
    if (fields.size() < 2 || user.isEmpty() || QString::fromLocal8Bit(fields[0]) != user)
        return LoginPassword::unknown;
    const QByteArray& state = fields[1];
    if (state == "P" || state == "PS")
        return LoginPassword::usable;
    if (state == "NP")
        return LoginPassword::none;
    if (state == "L" || state == "LK")
        return LoginPassword::locked;
    return LoginPassword::unknown;
}

PamOwnerAuthenticator::LoginPassword PamOwnerAuthenticator::readLoginPasswordStatus()
{
    // The status query reads the shadow entry through the setuid tool: no prompt, no PAM
    // conversation, so nothing counts as a failed login.
    const QString tool = QStringLiteral("/usr/bin/passwd");
    if (!QFile::exists(tool))
        return LoginPassword::unknown;
    QProcess process;
    // Starts empty, so the tool inherits nothing from our environment; the C locale keeps its
    // output in one form.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, { QStringLiteral("-S") });
    // Also false when the tool could not be started. The caller is blocked for about five seconds,
    // plus at most one more for the killed process to end.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return LoginPassword::unknown;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return LoginPassword::unknown;
    return parsePasswdStatus(process.readAllStandardOutput().split('\n').value(0), processOwnerName());
}

bool PamOwnerAuthenticator::canAuthenticate()
{
    // Without a name there is no account to hand to PAM.
    if (processOwnerName().isEmpty())
        return false;
    const LoginPassword status
        = m_options.loginPasswordStatus ? m_options.loginPasswordStatus() : LoginPassword::unknown;
    // Accounts the local database does not describe (directory services) are left to PAM.
    return status == LoginPassword::usable || status == LoginPassword::unknown;
}

void PamOwnerAuthenticator::authenticate(AuthenticationContext& context, const QString& reason)
{
    // These checks come before PAM is started, so a context that is spent or may not prompt costs
    // no login attempt.
    if (context.isInvalidated())
        throw OwnerAuthenticationError(OwnerAuthenticationError::invalidContext);
    if (context.interactionNotAllowed())
        throw OwnerAuthenticationError(OwnerAuthenticationError::notInteractive);
    const QByteArray user = processOwnerName().toLocal8Bit();
    if (user.isEmpty())
        throw OwnerAuthenticationError(OwnerAuthenticationError::notAvailable);
    const QByteArray service = m_options.service.toLocal8Bit();

    Conversation conversation;
    conversation.prompt = &m_prompt;
    conversation.context = &context;
    conversation.reason = reason;
    const pam_conv callbacks { &converse, &conversation };

    PasswordPrompt* prompt = &m_prompt;
    // invalidate() may run this on another thread while this one is blocked inside PAM.
    setPromptDismissal(context, [prompt] { prompt->dismiss(); });
    // Unregisters the dismissal on every way out, exceptions included, so a later invalidate()
    // does not dismiss a prompt that belongs to someone else.
    struct ClearDismissal
    {
        AuthenticationContext& context;
        ~ClearDismissal() { OwnerAuthenticator::setPromptDismissal(context, nullptr); }
    } clearDismissal { context };

    // Each attempt is a new PAM transaction. With maxAttempts at 3, failures 1 and 2 go round
    // again with a notice, and failure 3 throws.
    for (int attempt = 1;; ++attempt) {
        pam_handle_t* handle = nullptr;
        if (::pam_start(service.constData(), user.constData(), &callbacks, &handle) != PAM_SUCCESS)
            throw OwnerAuthenticationError(OwnerAuthenticationError::notAvailable);
        int result = ::pam_authenticate(handle, 0);
        // Kept apart because the account check overwrites the result: a right password on an
        // expired account leaves this true while the result is a failure.
        const bool authenticated = result == PAM_SUCCESS;
        if (authenticated)
            result = ::pam_acct_mgmt(handle, 0);
        ::pam_end(handle, result);

        // Tested first, since converse() sets dismissed for an invalidated context too and that
        // must be reported as appCancel. It also refuses a success that came too late.
        if (context.isInvalidated())
            throw OwnerAuthenticationError(OwnerAuthenticationError::appCancel);
        if (conversation.dismissed)
            throw OwnerAuthenticationError(OwnerAuthenticationError::userCancel);
        if (result == PAM_SUCCESS) {
            markAuthenticated(context);
            return;
        }
        // An account the password opened but that may not log in (expired, locked) gets no retry.
        if (authenticated || attempt >= m_options.maxAttempts)
            throw OwnerAuthenticationError(OwnerAuthenticationError::authenticationFailed);
        // A message the module sent after the last prompt stays above our own line in the next
        // one.
        if (!conversation.notice.isEmpty())
            conversation.notice += QLatin1Char('\n');
        conversation.notice += QStringLiteral("Incorrect password. Try again.");
    }
}
