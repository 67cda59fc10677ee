#pragma once

#include "autofill-extension/CredentialProviderExtension.h"
#include "autofill-extension/SharedFolder.h"
#include "autofill-extension/controller/CredentialProviderViewController.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/keychain/VaultKeyItem.h"
#include "support/FakeKeychain.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThreadPool>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

// The host's side of a request, as a list of what the plug-in told it.
class RecordingExtensionContext : public ExtensionContext
{
public:
    void completeRequest(const QString& user, const QString& password) override
    {
        calls.append(QStringLiteral("password %1 %2").arg(user, password));
    }
    void completeOneTimeCodeRequest(const QString& code) override { calls.append(QStringLiteral("code ") + code); }
    void cancelRequest(const QString& domain, int code) override
    {
        calls.append(QStringLiteral("cancel %1 %2").arg(domain).arg(code));
    }
    void completeExtensionConfigurationRequest() override { calls.append(QStringLiteral("configured")); }

    QStringList calls;
};

// Owner authentication whose every prompt stays open until the test answers that prompt, by its
// number, with success (nullopt) or an error; or, with `answerAtOnce`, answers every prompt so.
class ScriptedOwner : public OwnerAuthenticator
{
public:
    bool canAuthenticate() override { return true; }

    void authenticate(AuthenticationContext& context, const QString&) override
    {
        std::unique_lock lock(m_mutex);
        const int prompt = m_asked++;
        if (answerAtOnce)
            m_answers[prompt] = *answerAtOnce;
        m_changed.wait(lock, [&] { return m_answers.count(prompt) > 0; });
        const std::optional<OwnerAuthenticationError::Code> answer = m_answers[prompt];
        lock.unlock();
        if (answer)
            throw OwnerAuthenticationError(*answer);
        markAuthenticated(context);
    }

    int asked()
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    void answer(int prompt, std::optional<OwnerAuthenticationError::Code> outcome = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        m_answers[prompt] = outcome;
        m_changed.notify_all();
    }
    // Cancels every prompt that is open or still to come.
    void answerAll(OwnerAuthenticationError::Code outcome)
    {
        std::lock_guard lock(m_mutex);
        answerAtOnce = outcome;
        for (int prompt = 0; prompt < m_asked; ++prompt)
            m_answers.try_emplace(prompt, outcome);
        m_changed.notify_all();
    }

    std::optional<std::optional<OwnerAuthenticationError::Code>> answerAtOnce;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_asked = 0;
    std::map<int, std::optional<OwnerAuthenticationError::Code>> m_answers;
};

// A controller over a fake keychain holding the vault key, a scripted owner and a shared folder
// with AutoFill on.
class ProviderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.setEnabled(true);
        keychain.items[FakeKeychain::Key { VaultKeyItem::service, VaultKeyItem::account, VaultKeyItem::accessGroup }]
            = FakeKeychain::Item { QByteArray(key.bytes().toByteArray()), KeychainAccess::userPresence };
    }

    void TearDown() override
    {
        // No unlock may outlive the keychain and the owner it uses.
        owner.answerAll(OwnerAuthenticationError::userCancel);
        QThreadPool::globalInstance()->waitForDone();
        controller.reset();
    }

    static AutoFillCredential login(const QString& title, std::optional<QString> domain = std::nullopt,
                                    std::optional<QString> totp = std::nullopt,
                                    const QString& username = QStringLiteral("me"))
    {
        return {
            QUuid::createUuid(), title, username, QStringLiteral("pw-") + title, std::move(domain), std::move(totp)
        };
    }

    static void waitUntil(const std::function<bool()>& done) { ASSERT_TRUE(QTest::qWaitFor(done, 60000)); }

    void waitForPrompt(int count)
    {
        waitUntil([&] { return owner.asked() >= count; });
    }

    // Lets every unlock on a worker end and its outcome arrive.
    static void settle()
    {
        QThreadPool::globalInstance()->waitForDone();
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    CredentialProviderViewModel::Mode mode() { return controller->model().mode(); }

    SharedFolder folder;
    SymmetricKey key = SymmetricKey::random();
    FakeKeychain keychain;
    ScriptedOwner owner;
    RecordingExtensionContext context;
    std::unique_ptr<CredentialProviderViewController> controller
        = std::make_unique<CredentialProviderViewController>(context, keychain, owner);
};
