// Runs under pam_wrapper: the "moravelle" service checks passwords against a file of the test's
// own (pam_matrix), never the system's accounts.
#include "platform/auth/PamOwnerAuthenticator.h"

#include "platform/auth/AuthenticationContext.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/auth/PasswordPrompt.h"
#include "support/ErrorMatchers.h"

#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Answers prompts from a script; nullopt cancels.
class ScriptedPrompt : public PasswordPrompt
{
public:
    // Records each request before answering it, so cancelled prompts are counted too. The hook
    // runs between the two, which lets a test act while the prompt is open.
    bool askPassword(const QString& reason, const QString& notice, QByteArray& password) override
    {
        reasons.append(reason);
        notices.append(notice);
        if (beforeAnswer)
            beforeAnswer();
        // A null entry and an exhausted script both cancel, but only the entry is consumed. With {
        // nullopt, "x" } the first call cancels and the second answers "x".
        if (answers.empty() || !answers.front()) {
            if (!answers.empty())
                answers.pop_front();
            return false;
        }
        password = *answers.front();
        answers.pop_front();
        return true;
    }
    void dismiss() override { ++dismissals; }

    std::deque<std::optional<QByteArray>> answers;
    QStringList reasons;
    QStringList notices;
    std::function<void()> beforeAnswer;
    int dismissals = 0;
};

// Each test gets its own password file, prompt and authenticator. Tests script the prompt's
// answers, call authenticate and then look at the context, the error thrown and what the prompt
// recorded.
class PamOwnerAuthenticatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wrapper has to be loaded when the program starts, so a test can only check for it,
        // not switch it on.
        if (qgetenv("PAM_WRAPPER") != "1")
            GTEST_SKIP() << "pam_wrapper is not installed; this program runs only under it";
        owner = PamOwnerAuthenticator::processOwnerName();
        ASSERT_FALSE(owner.isEmpty());
        QFile passdb(dir.filePath(QStringLiteral("passdb")));
        ASSERT_TRUE(passdb.open(QIODevice::WriteOnly));
        // Each line holds an account, its password and the service it is valid for. The second
        // account gives the tests a password that is correct, but not for the owner.
        passdb.write(owner.toUtf8() + ":right horse:moravelle\n");
        passdb.write("someone-else:their password:moravelle\n");
        // Closing writes out the buffered lines before PAM opens the file by name.
        passdb.close();
        qputenv("PAM_MATRIX_PASSWD", QFile::encodeName(passdb.fileName()));
    }

    void authenticate(AuthenticationContext& context)
    {
        authenticator.authenticate(context, QStringLiteral("unlock your Moravelle vault"));
    }

    QTemporaryDir dir;
    QString owner;
    // Must stay ahead of the authenticator, which is constructed with it.
    ScriptedPrompt prompt;
    PamOwnerAuthenticator authenticator { prompt };
};

TEST_F(PamOwnerAuthenticatorTest, TheRightPasswordAuthenticatesTheContext)
{
    prompt.answers = { QByteArray("right horse") };
    AuthenticationContext context;
    authenticate(context);
    EXPECT_TRUE(context.isAuthenticated());
    EXPECT_EQ(prompt.reasons, QStringList { QStringLiteral("unlock your Moravelle vault") });
    // The first request carries an empty notice, since nothing has gone wrong yet.
    EXPECT_EQ(prompt.notices, QStringList { QString() });
}

TEST_F(PamOwnerAuthenticatorTest, AWrongPasswordMayBeCorrectedByTheOwner)
{
    prompt.answers = { QByteArray("wrong"), QByteArray("right horse") };
    AuthenticationContext context;
    authenticate(context);
    EXPECT_TRUE(context.isAuthenticated());
    // Stops the test unless there were exactly two prompts, which also keeps the index below in
    // range.
    ASSERT_EQ(prompt.notices.size(), 2);
    EXPECT_TRUE(prompt.notices[1].contains(QStringLiteral("Incorrect password. Try again.")));
}

TEST_F(PamOwnerAuthenticatorTest, RepeatedWrongPasswordsFailWithoutFurtherTries)
{
    // The fourth answer is correct and must stay unused: three tries take three entries, so one is
    // left at the end.
    prompt.answers = { QByteArray("wrong"), QByteArray("wrong"), QByteArray("wrong"), QByteArray("right horse") };
    AuthenticationContext context;
    EXPECT_TRUE(throwsCase<OwnerAuthenticationError>([&] { authenticate(context); },
                                                     OwnerAuthenticationError::authenticationFailed));
    EXPECT_FALSE(context.isAuthenticated());
    EXPECT_EQ(prompt.reasons.size(), 3);
    EXPECT_EQ(prompt.answers.size(), 1u);
}

TEST_F(PamOwnerAuthenticatorTest, CancellingIsTheUsersCancel)
{
    prompt.answers = { std::nullopt };
    AuthenticationContext context;
    EXPECT_TRUE(
        throwsCase<OwnerAuthenticationError>([&] { authenticate(context); }, OwnerAuthenticationError::userCancel));
    EXPECT_FALSE(context.isAuthenticated());
    // A cancel ends the attempt at the first prompt; it is not taken as a wrong password to be
    // tried again.
    EXPECT_EQ(prompt.reasons.size(), 1);
}

TEST_F(PamOwnerAuthenticatorTest, InvalidatingTheContextDismissesThePrompt)
{
    AuthenticationContext context;
    prompt.answers = { QByteArray("right horse") };
    // The context becomes invalid while the prompt is open, and the prompt still returns the right
    // password. The answer must not count: the call ends with appCancel and the context stays
    // unauthenticated.
    prompt.beforeAnswer = [&] { context.invalidate(); };
    EXPECT_TRUE(
        throwsCase<OwnerAuthenticationError>([&] { authenticate(context); }, OwnerAuthenticationError::appCancel));
    EXPECT_EQ(prompt.dismissals, 1);
    EXPECT_FALSE(context.isAuthenticated());
    // Invalidation is lasting. A later attempt with the same context gets invalidContext, not the
    // appCancel of the attempt that was interrupted.
    EXPECT_TRUE(
        throwsCase<OwnerAuthenticationError>([&] { authenticate(context); }, OwnerAuthenticationError::invalidContext));
}

TEST_F(PamOwnerAuthenticatorTest, OnlyTheProcessOwnersPasswordCounts)
{
    // getpwuid_r puts the strings of the entry in this buffer, so it must live as long as pw_name
    // is read.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    ASSERT_EQ(::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    // The name comes from the effective user id, independently of the authenticator's own lookup.
    EXPECT_EQ(owner, QString::fromLocal8Bit(found->pw_name));

    // Another account's password, even with that account's name in the environment, is refused.
    qputenv("USER", "someone-else");
    qputenv("LOGNAME", "someone-else");
    // One answer for each of the three tries. With fewer, the empty script would cancel and the
    // error would be userCancel instead of a refusal.
    prompt.answers = { QByteArray("their password"), QByteArray("their password"), QByteArray("their password") };
    AuthenticationContext context;
    EXPECT_TRUE(throwsCase<OwnerAuthenticationError>([&] { authenticate(context); },
                                                     OwnerAuthenticationError::authenticationFailed));
}

TEST_F(PamOwnerAuthenticatorTest, NoPromptWhenInteractionIsNotAllowed)
{
    AuthenticationContext context;
    context.setInteractionNotAllowed(true);
    EXPECT_TRUE(
        throwsCase<OwnerAuthenticationError>([&] { authenticate(context); }, OwnerAuthenticationError::notInteractive));
    // No recorded reason means the refusal came before the prompt was asked at all.
    EXPECT_TRUE(prompt.reasons.isEmpty());
}

TEST(PamOwnerAuthenticatorStatus, ReadsTheLoginPasswordStatus)
{
    using LoginPassword = PamOwnerAuthenticator::LoginPassword;
    struct Case
    {
        const char* line;
        LoginPassword status;
    };
    // The second field decides the status, but only on a line for the account asked about. The
    // line for "bob" is therefore unknown although its field is P, and so are a line without a
    // second field and an empty one.
    const Case cases[] = {
        { "ada P 2024-05-20 0 99999 7 -1", LoginPassword::usable },
        { "ada PS 2024-05-20 0 99999 7 -1", LoginPassword::usable },
        { "ada NP 2024-05-20 0 99999 7 -1", LoginPassword::none },
        { "ada L 2024-05-20 0 99999 7 -1", LoginPassword::locked },
        { "ada LK 2024-05-20 0 99999 7 -1", LoginPassword::locked },
        { "bob P 2024-05-20 0 99999 7 -1", LoginPassword::unknown },
        { "ada", LoginPassword::unknown },
        { "", LoginPassword::unknown },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PamOwnerAuthenticator::parsePasswdStatus(c.line, QStringLiteral("ada")), c.status) << c.line;
}

TEST(PamOwnerAuthenticatorStatus, DeviceAuthenticationNeedsALoginPassword)
{
    using LoginPassword = PamOwnerAuthenticator::LoginPassword;
    ScriptedPrompt prompt;
    // Only a status known to rule out a password login makes authentication unavailable. An
    // unknown status counts as available, so a failed query does not shut the owner out.
    const std::pair<LoginPassword, bool> cases[] = {
        { LoginPassword::usable, true },
        { LoginPassword::unknown, true },
        { LoginPassword::none, false },
        { LoginPassword::locked, false },
    };
    for (const auto& [status, usable] : cases) {
        PamOwnerAuthenticator::Options options;
        // The status is copied into a variable of the lambda's own, because C++17 does not let a
        // lambda capture a structured binding directly.
        options.loginPasswordStatus = [status = status] { return status; };
        PamOwnerAuthenticator authenticator(prompt, options);
        EXPECT_EQ(authenticator.canAuthenticate(), usable);
    }
    // Asking whether authentication is possible must not itself prompt.
    EXPECT_TRUE(prompt.reasons.isEmpty());
    // The real query runs without a prompt and gives some answer.
    (void)PamOwnerAuthenticator::readLoginPasswordStatus();
}

} // namespace
