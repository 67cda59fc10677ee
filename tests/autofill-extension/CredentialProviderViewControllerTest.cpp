/*
 * Plays the host of the AutoFill extension: it calls the controller's prepare and view methods,
 * answers the owner prompts by hand and checks the view model's mode and the calls recorded for
 * the host. Prompts are numbered across a whole test, so waitForPrompt(2), which takes a count,
 * goes with owner.answer(1), which takes an index. A prompt waits until the interface is visible.
 * A newer request, a disappearing view, a cancel or the controller's end gives up the unlock in
 * progress, and a late answer to it must change nothing. A finished request returns the model to
 * loading without a key.
 */
#include "autofill-extension/OwnerAccount.h"
#include "autofill-extension/ProviderFixture.h"
#include "common/Clock.h"
#include "common/UuidText.h"

#include <QPushButton>
#include <QWidget>

namespace CredentialProviderViewControllerTestDetail {

using Mode = CredentialProviderViewModel::Mode;
using Code = OwnerAuthenticationError::Code;

// Cancellations as the recording context notes them, with error domain and code. In Apple's
// AuthenticationServices 1 is the user's cancel, 100 tells the host to come back with an
// interface, and 101 says that the credential identity was not found.
const QString cancelled = QStringLiteral("cancel ASExtensionErrorDomain 1");
const QString interactionRequired = QStringLiteral("cancel ASExtensionErrorDomain 100");
const QString notFound = QStringLiteral("cancel ASExtensionErrorDomain 101");

// Marks every identifier as a URL, the form in which a browser names the page.
QList<CredentialServiceIdentifier> sites(const QStringList& identifiers)
{
    QList<CredentialServiceIdentifier> result;
    for (const QString& identifier : identifiers)
        result.append({ identifier, CredentialServiceIdentifier::Type::url });
    return result;
}

// Builds the request a host would send for this login, with the type and the identity's kind kept
// in step. A login without a domain gets an empty service identifier. The record identifier is the
// formatted, upper-case UUID, which the lookup compares as text.
CredentialRequest request(const AutoFillCredential& login, CredentialRequest::Type type = CredentialRequest::password)
{
    CredentialRequest result;
    result.type = type;
    result.identity.kind = type == CredentialRequest::oneTimeCode ? CredentialRequestIdentity::Kind::oneTimeCode
                                                                  : CredentialRequestIdentity::Kind::password;
    result.identity.serviceIdentifier = { login.domain.value_or(QString()), CredentialServiceIdentifier::Type::domain };
    result.identity.user = login.username;
    result.identity.recordIdentifier = UuidText::format(login.id);
    return result;
}

} // namespace CredentialProviderViewControllerTestDetail

using namespace CredentialProviderViewControllerTestDetail;

// Adds nothing to ProviderFixture; it only gives these tests a suite name of their own.
class CredentialProviderViewControllerTest : public ProviderFixture
{
};

TEST_F(CredentialProviderViewControllerTest, HoldsThePromptBackUntilTheInterfaceShows)
{
    folder.write({ login(QStringLiteral("Mail"), QStringLiteral("example.org")) }, key);
    controller->prepareCredentialList(sites({ QStringLiteral("https://example.org") }));
    // Gives a prompt that starts too early time to show itself, so the zero below means something.
    settle();
    EXPECT_EQ(owner.asked(), 0);
    EXPECT_TRUE(controller->hasPendingAuthentication());

    controller->viewDidAppear();
    // Pending means waiting for the interface, not waiting for the owner: it ends as soon as the
    // view appears, before the prompt is answered.
    EXPECT_FALSE(controller->hasPendingAuthentication());
    waitForPrompt(1);
    owner.answer(0);
    waitUntil([&] { return mode() == Mode::accounts; });
    EXPECT_EQ(controller->model().suggestedCredentials().size(), 1);

    // Visible already: the next request asks at once.
    controller->prepareOneTimeCodeCredentialList({});
    waitForPrompt(2);
    owner.answer(1);
    waitUntil([&] { return mode() == Mode::codes; });
    // Listing logins tells the host nothing; it hears from the extension when the owner picks or
    // cancels.
    EXPECT_TRUE(context.calls.isEmpty()) << context.calls.join(u'|').toStdString();
}

TEST_F(CredentialProviderViewControllerTest, OnlyTheLatestListRequestCounts)
{
    folder.write({ login(QStringLiteral("Mail")) }, key);
    // The first waiting start is dropped and never prompts.
    controller->prepareCredentialList({});
    controller->prepareCredentialList({});
    controller->viewDidAppear();
    waitForPrompt(1);
    owner.answer(0);
    waitUntil([&] { return mode() == Mode::accounts; });
    // A prompt from the dropped start would turn up here and raise the count to 2.
    settle();
    EXPECT_EQ(owner.asked(), 1);

    // A running first prompt cancelled late, after the second was answered, changes nothing.
    controller->prepareCredentialList({});
    waitForPrompt(2);
    controller->prepareCredentialList({});
    waitForPrompt(3);
    // Index 2 is the third prompt, which belongs to the latest request. Index 1, answered after
    // it, belongs to the request that was given up, so its cancel must neither reach the host nor
    // mark the model as cancelled.
    owner.answer(2);
    waitUntil([&] { return mode() == Mode::accounts; });
    owner.answer(1, Code::userCancel);
    settle();
    EXPECT_EQ(mode(), Mode::accounts);
    EXPECT_FALSE(controller->model().wasAuthenticationCancelled());
    EXPECT_TRUE(context.calls.isEmpty()) << context.calls.join(u'|').toStdString();
}

TEST_F(CredentialProviderViewControllerTest, DisappearingDuringThePromptEndsTheRequestQuietly)
{
    folder.write({ login(QStringLiteral("Mail")) }, key);
    controller->viewDidAppear();
    controller->prepareCredentialList({});
    waitForPrompt(1);
    // Typed only so that the reset on disappearing has something to clear.
    controller->model().setSearchText(QStringLiteral("typed"));
    controller->viewDidDisappear();
    EXPECT_FALSE(controller->isInterfaceVisible());
    EXPECT_TRUE(controller->model().searchText().isEmpty()) << "reset";
    // The owner's yes arrives after the view has gone. The unlock succeeds, but its key and logins
    // must not be put into the model.
    owner.answer(0);
    settle();
    EXPECT_EQ(mode(), Mode::loading);
    EXPECT_TRUE(controller->model().credentials().isEmpty());
    EXPECT_FALSE(controller->model().hasKey());
    EXPECT_TRUE(context.calls.isEmpty()) << context.calls.join(u'|').toStdString();

    // A request that waited while hidden is dropped too.
    controller->prepareCredentialList({});
    controller->viewDidDisappear();
    EXPECT_FALSE(controller->hasPendingAuthentication());
}

TEST_F(CredentialProviderViewControllerTest, NeverProvidesWithoutTheInterface)
{
    const AutoFillCredential mail = login(QStringLiteral("Mail"), QStringLiteral("example.org"));
    folder.write({ mail }, key);
    controller->viewDidAppear();
    controller->prepareCredentialList({});
    waitForPrompt(1);
    owner.answer(0);
    waitUntil([&] { return mode() == Mode::accounts; });

    // Refused although the interface is visible and the key is still in memory. The host gets code
    // 100 and has to ask again through the interface, and no new prompt appears.
    controller->provideCredentialWithoutUserInteraction(request(mail));
    EXPECT_EQ(context.calls, QStringList { interactionRequired });
    EXPECT_EQ(mode(), Mode::accounts) << "the model is left alone";
    EXPECT_TRUE(controller->model().hasKey());
    EXPECT_EQ(owner.asked(), 1);
}

// One-identity requests: what the host is told for each kind of login and answer of the owner.
TEST_F(CredentialProviderViewControllerTest, AnswersAOneIdentityRequest)
{
    const qint64 now = 1'700'000'000;
    // One-time codes depend on the time, so the controller and expectedCode must see the same
    // instant. With the usual 30-second step, 1700000000 lies 20 seconds into step 56666666; on
    // the real clock a step could end between the two calculations.
    Clock::setFixedNow(Timestamp::fromUnixSeconds(double(now)));
    const auto unpin = qScopeGuard([] { Clock::setFixedNow(std::nullopt); });
    const AutoFillCredential mail = login(QStringLiteral("Mail"), QStringLiteral("example.org"));
    const AutoFillCredential withCode = login(QStringLiteral("Bank"), QStringLiteral("bank.example"),
                                              QStringLiteral("otpauth://totp/Bank:me?secret=") + rfcSecret);
    // Not a usable TOTP address, as its type is hotp. The login itself is fine, so the failure
    // must come from the code address.
    const AutoFillCredential badCode
        = login(QStringLiteral("Shop"), QStringLiteral("shop.example"), QStringLiteral("otpauth://hotp/x?secret=AB"));
    // Left out of the snapshot below on purpose, so its well-formed identifier matches no record.
    const AutoFillCredential elsewhere = login(QStringLiteral("Gone"), QStringLiteral("gone.example"));
    folder.write({ mail, withCode, badCode }, key);

    // This copy and the next three each change one field of a request that would succeed, so the
    // not-found answer can be traced to that field.
    CredentialRequest noRecord = request(mail);
    noRecord.identity.recordIdentifier.reset();
    CredentialRequest otherUser = request(mail);
    otherUser.identity.user = QStringLiteral("someone else");
    CredentialRequest otherSite = request(mail);
    otherSite.identity.serviceIdentifier.identifier = QStringLiteral("example.com");
    CredentialRequest lowerCase = request(mail);
    lowerCase.identity.recordIdentifier = lowerCase.identity.recordIdentifier->toLower();
    // An answer of nullopt means the owner passed. The default mode is loading because a request
    // that has ended leaves the model there; only the error screen stays up.
    struct Case
    {
        const char* name;
        CredentialRequest request;
        std::optional<Code> answer;
        QStringList calls;
        int prompts = 1;
        Mode mode = Mode::loading;
    };
    // Without a record identifier there is nothing to look up, so that case ends before any
    // prompt. The other misses are reported only after the owner has passed. A failed
    // authentication tells the host nothing, because the error screen has to be closed first.
    const Case cases[] = {
        { "password", request(mail), std::nullopt, { QStringLiteral("password me pw-Mail") } },
        { "no record identifier", noRecord, std::nullopt, { notFound }, 0 },
        { "no such record", request(elsewhere), std::nullopt, { notFound } },
        { "lower-case record identifier", lowerCase, std::nullopt, { notFound } },
        { "another user", otherUser, std::nullopt, { notFound } },
        { "another site", otherSite, std::nullopt, { notFound } },
        { "code",
          request(withCode, CredentialRequest::oneTimeCode),
          std::nullopt,
          { QStringLiteral("code ") + expectedCode(rfcKey, now) } },
        { "malformed code address", request(badCode, CredentialRequest::oneTimeCode), std::nullopt, { notFound } },
        { "no code address", request(mail, CredentialRequest::oneTimeCode), std::nullopt, { notFound } },
        { "owner cancelled", request(mail), Code::userCancel, { cancelled } },
        { "system cancelled", request(mail), Code::systemCancel, { cancelled } },
        { "owner failed", request(mail), Code::authenticationFailed, {}, 1, Mode::error },
    };
    controller->viewDidAppear();
    // Prompts are counted across all cases. The first waits for 1 and answers index 0; the second
    // asks for none, so the count stays at 1; the third waits for 2 and answers index 1.
    int asked = 0;
    for (const Case& c : cases) {
        context.calls.clear();
        controller->prepareInterfaceToProvideCredential(c.request);
        if (c.prompts > 0) {
            waitForPrompt(asked + 1);
            owner.answer(asked, c.answer);
            asked += 1;
            // Most cases end with a call to the host, but a failed authentication shows only as a
            // change of mode. Waiting for calls alone would run into the timeout there.
            waitUntil([&] { return !context.calls.isEmpty() || mode() != Mode::loading; });
        }
        // Lets a second call or an extra prompt arrive before the exact comparisons below.
        settle();
        EXPECT_EQ(owner.asked(), asked) << c.name;
        EXPECT_EQ(context.calls, c.calls) << c.name << ": " << context.calls.join(u'|').toStdString();
        EXPECT_EQ(mode(), c.mode) << c.name;
        EXPECT_FALSE(controller->model().hasKey() && c.mode == Mode::loading) << c.name << ": the key is let go";
    }
}

TEST_F(CredentialProviderViewControllerTest, TheErrorScreenStaysUntilClosed)
{
    const AutoFillCredential mail = login(QStringLiteral("Mail"), QStringLiteral("example.org"));
    folder.write({ mail }, key);
    folder.setEnabled(false);
    QWidget* view = controller->view();
    controller->viewDidAppear();
    controller->prepareInterfaceToProvideCredential(request(mail));
    waitUntil([&] { return mode() == Mode::error; });
    settle();
    EXPECT_EQ(owner.asked(), 0) << "no prompt while AutoFill is off";
    EXPECT_EQ(controller->model().errorMessage(),
              QStringLiteral("Open Moravelle and turn on Password AutoFill in Settings."));
    EXPECT_TRUE(context.calls.isEmpty());

    // Buttons are found by object name, so renaming one in the view breaks these tests. Closing is
    // what finally ends the request, with the same cancel an owner's refusal gives.
    view->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    EXPECT_EQ(context.calls, QStringList { cancelled });
    EXPECT_EQ(mode(), Mode::loading);
}

TEST_F(CredentialProviderViewControllerTest, ACancelledPromptCancelsAListRequest)
{
    folder.write({ login(QStringLiteral("Mail")) }, key);
    controller->viewDidAppear();
    controller->prepareOneTimeCodeCredentialList({});
    waitForPrompt(1);
    // A cancel by the application counts like one by the owner or the system: the host gets code 1
    // and no error screen is shown.
    owner.answer(0, Code::appCancel);
    waitUntil([&] { return !context.calls.isEmpty(); });
    EXPECT_EQ(context.calls, QStringList { cancelled });
    EXPECT_EQ(mode(), Mode::loading);
}

TEST_F(CredentialProviderViewControllerTest, ShowsTheConfigurationScreenWithoutAPrompt)
{
    QWidget* view = controller->view();
    controller->viewDidAppear();
    controller->prepareCredentialList({});
    waitForPrompt(1);
    // Asked for while a prompt is still open. The screen changes at once, and the answer given
    // afterwards must not switch it to the list of logins.
    controller->prepareInterfaceForExtensionConfiguration();
    EXPECT_EQ(mode(), Mode::configuration);
    owner.answer(0);
    settle();
    EXPECT_EQ(mode(), Mode::configuration) << "the unlock given up leaves no trace";
    EXPECT_EQ(owner.asked(), 1);

    // Done reports the configuration as finished instead of cancelling.
    view->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    EXPECT_EQ(context.calls, QStringList { QStringLiteral("configured") });
}

// What is handed over is what the snapshot holds when the owner picks, not what was listed.
TEST_F(CredentialProviderViewControllerTest, PicksTheLoginAsTheSnapshotHoldsItNow)
{
    AutoFillCredential mail = login(QStringLiteral("Mail"), QStringLiteral("example.org"));
    const AutoFillCredential other = login(QStringLiteral("Other"));
    folder.write({ mail, other }, key);
    controller->viewDidAppear();
    controller->prepareCredentialList({});
    waitForPrompt(1);
    owner.answer(0);
    waitUntil([&] { return mode() == Mode::accounts; });

    mail.password = QStringLiteral("changed");
    // Replaces the snapshot while the old list is on screen: one password has changed and the
    // other login is gone. Picking the missing one gives not found, although it was listed.
    folder.write({ mail }, key);
    controller->complete(other);
    EXPECT_EQ(context.calls, QStringList { notFound });

    // The first request ended with that answer, so a new one with its own prompt is needed before
    // the next pick.
    controller->prepareCredentialList({});
    waitForPrompt(2);
    owner.answer(1);
    waitUntil([&] { return mode() == Mode::accounts; });
    // The not-found call from the first pick is still recorded and would spoil the comparison
    // below.
    context.calls.clear();
    controller->complete(mail);
    EXPECT_EQ(context.calls, QStringList { QStringLiteral("password me changed") });
    EXPECT_EQ(mode(), Mode::loading);
    EXPECT_FALSE(controller->model().hasKey());
}

TEST_F(CredentialProviderViewControllerTest, CancelAndCloseCancelWithCodeOne)
{
    QWidget* view = controller->view();
    controller->viewDidAppear();
    controller->prepareCredentialList({});
    waitForPrompt(1);
    // Pressed while the prompt is open. The host is told right away, without waiting for the
    // owner's answer.
    view->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(context.calls, QStringList { cancelled });
    EXPECT_FALSE(controller->hasPendingAuthentication());
    // The given-up unlock now succeeds; a second call to the host would end a request that is
    // already over.
    owner.answer(0);
    settle();
    EXPECT_EQ(context.calls, QStringList { cancelled }) << "the given-up unlock ends nothing more";
    EXPECT_EQ(mode(), Mode::loading);
}

TEST_F(CredentialProviderViewControllerTest, AnUnlockThatOutlivesItsControllerEndsNothing)
{
    folder.write({ login(QStringLiteral("Mail")) }, key);
    controller->viewDidAppear();
    controller->prepareCredentialList({});
    waitForPrompt(1);
    // Destroys the controller while its prompt is open. The answer that follows must not reach the
    // destroyed object or tell the host anything, even though a cancel would normally be reported.
    controller.reset();
    owner.answer(0, Code::userCancel);
    settle();
    EXPECT_TRUE(context.calls.isEmpty());
}
