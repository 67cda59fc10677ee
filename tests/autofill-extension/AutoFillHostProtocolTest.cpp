// The AutoFill requests as a program speaks them to the host (--protocol frames over a pipe), with
// the plug-in loaded from its module file, the logins written by the application's own AutoFill
// sync, the vault key in a real keyring daemon and the owner checked by PAM (pam_wrapper). The test
// plays the user: it answers the password window and clicks in the host's window.
#include "autofill-extension/OwnerAccount.h"
#include "autofill-extension/SharedFolder.h"
#include "autofill-extension/view/CredentialListModel.h"
#include "autofill-host/AutoFillHost.h"
#include "autofill-host/HostProtocolSession.h"
#include "credentials/store/AutoFillSync.h"
#include "platform/auth/PamOwnerAuthenticator.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "support/FakeCredentialIdentityStore.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace AutoFillHostProtocolTestDetail {

// Only how long a broken run takes to fail: PAM and the keyring answer at once here.
constexpr int patience = 60000;

const QString codeURI
    = QStringLiteral("otpauth://totp/Bakery:ada?secret=") + rfcSecret + QStringLiteral("&issuer=Bakery");

// The other end of the host's pipes: writes request frames, reads answer frames.
class ProtocolPeer
{
public:
    ProtocolPeer()
    {
        // Close-on-exec: a child started meanwhile (the keyring daemon) must not keep the input open.
        if (::pipe2(m_requests, O_CLOEXEC) != 0 || ::pipe2(m_answers, O_CLOEXEC) != 0)
            return;
        ::fcntl(m_answers[0], F_SETFL, ::fcntl(m_answers[0], F_GETFL) | O_NONBLOCK);
    }
    ~ProtocolPeer()
    {
        for (int fd : { m_requests[0], m_requests[1], m_answers[0], m_answers[1] })
            if (fd >= 0)
                ::close(fd);
    }

    int hostInput() const { return m_requests[0]; }
    int hostOutput() const { return m_answers[1]; }

    void send(const QJsonObject& request)
    {
        const QByteArray json = QJsonDocument(request).toJson(QJsonDocument::Compact);
        QByteArray frame(4, '\0');
        qToLittleEndian<quint32>(static_cast<quint32>(json.size()), frame.data());
        frame += json;
        ASSERT_EQ(::write(m_requests[1], frame.constData(), size_t(frame.size())), frame.size());
    }

    void closeInput()
    {
        ::close(m_requests[1]);
        m_requests[1] = -1;
    }

    // The next answer, waited for with the event loop running; empty when none came.
    QJsonObject answer()
    {
        QJsonObject result;
        const bool came = QTest::qWaitFor(
            [&] {
                char chunk[4096];
                for (ssize_t got; (got = ::read(m_answers[0], chunk, sizeof chunk)) > 0;)
                    m_buffer.append(chunk, got);
                if (m_buffer.size() < 4)
                    return false;
                const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData());
                if (m_buffer.size() < 4 + qsizetype(length))
                    return false;
                result = QJsonDocument::fromJson(m_buffer.mid(4, length)).object();
                m_buffer.remove(0, 4 + length);
                return true;
            },
            patience);
        EXPECT_TRUE(came) << "no answer";
        return result;
    }

private:
    int m_requests[2] = { -1, -1 };
    int m_answers[2] = { -1, -1 };
    QByteArray m_buffer;
};

QJsonObject service(const QString& identifier)
{
    return { { QStringLiteral("identifier"), identifier }, { QStringLiteral("type"), QStringLiteral("domain") } };
}

QJsonObject cancel(int code)
{
    return { { QStringLiteral("result"), QStringLiteral("cancel") },
             { QStringLiteral("domain"), QStringLiteral("ASExtensionErrorDomain") },
             { QStringLiteral("code"), code } };
}

// One host with the plug-in for the whole program, as moravelle-autofill has one for its whole run:
// the plug-in's keyring connection is never closed early. (Closing one that a synchronous call opened
// on a worker thread leaves GLib's records of its signal subscriptions behind, a few bytes each.)
AutoFillHost& sharedHost()
{
    static AutoFillHost* const host = [] {
        auto* made = new AutoFillHost;
        QString error;
        if (!made->load(QStringLiteral(MORAVELLE_AUTOFILL_OWNER_TEST_PLUGIN), &error))
            ADD_FAILURE() << error.toStdString();
        return made;
    }();
    return *host;
}

} // namespace AutoFillHostProtocolTestDetail

using namespace AutoFillHostProtocolTestDetail;

class AutoFillHostProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString skip = owner.prepare(); !skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();

        // The application's side: the key in the keyring, the logins written by its sync.
        SecretServiceKeychain keychain { VaultKeyStore::defaultAccessGroup };
        ASSERT_EQ(keychain.add({ VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, std::nullopt },
                               key.bytes(), KeychainAccess::userPresence),
                  KeychainStatus::success);
        currentVaultKey.store(key);
        accounts = addLogin(QStringLiteral("Example Accounts"), QStringLiteral("ada@example.com"),
                            QStringLiteral("Tram-28 pässwörd"), std::nullopt);
        bakery = addLogin(QStringLiteral("Bakery"), QStringLiteral("ada"), QStringLiteral("croissant"), codeURI);
        broken = addLogin(QStringLiteral("Broken Code"), QStringLiteral("ada"), QStringLiteral("never-typed"),
                          QStringLiteral("otpauth://totp/x?secret=!!!"));
        sync.start(container);
        sync.enable();
        ASSERT_TRUE(sync.setDomainOverride(QStringLiteral("accounts.example.com"), accounts->id));
        ASSERT_TRUE(sync.setDomainOverride(QStringLiteral("bakery.example.org"), bakery->id));
        sync.sync();
        currentVaultKey.clear();

        ASSERT_TRUE(sharedHost().window()) << "the plug-in did not load";
        session = std::make_unique<HostProtocolSession>(host, peer.hostInput(), peer.hostOutput());
        session->start();
    }

    void TearDown() override
    {
        session.reset();
        currentVaultKey.clear();
    }

    std::shared_ptr<PassItem> addLogin(const QString& service, const QString& user, const QString& password,
                                       const std::optional<QString>& totp)
    {
        auto item = std::make_shared<PassItem>(encryptString(service), encryptString(QString()), encryptString(user),
                                               encryptString(password), encryptString(QString()),
                                               totp ? std::optional(encryptString(*totp)) : std::nullopt);
        container->mainContext().insert(item);
        container->mainContext().save();
        return item;
    }

    QJsonObject identity(const PassItem& item, const QString& kind, const QString& site, const QString& user)
    {
        return { { QStringLiteral("kind"), kind },
                 { QStringLiteral("serviceIdentifier"), service(site) },
                 { QStringLiteral("user"), user },
                 { QStringLiteral("recordIdentifier"), item.id.toString(QUuid::WithoutBraces).toUpper() } };
    }

    // Answers the next password window with `password`, or cancels it when there is none. The
    // window runs a loop of its own, so the answer is given from within it.
    void answerPrompt(std::optional<QString> password)
    {
        QObject::disconnect(&m_prompts, nullptr, nullptr, nullptr);
        QObject::connect(&m_prompts, &QTimer::timeout, [this, password] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                // The module has its own copy of the dialog's class: known by name, not by type.
                QWidget* dialog = window;
                if (!dialog->inherits("AutoFillPasswordDialog") || !dialog->isVisible())
                    continue;
                m_prompts.stop();
                promptMessages.append(dialog->findChild<QLabel*>(QStringLiteral("message"))->text());
                if (password) {
                    dialog->findChild<QLineEdit*>(QStringLiteral("password"))->setText(*password);
                    dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
                } else {
                    dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                }
                return;
            }
        });
        m_prompts.start(0);
    }

    QListView* list() const { return host.window()->findChild<QListView*>(QStringLiteral("credentialList")); }

    // The titles in the list as it shows them, headings included, once it holds `expected` rows.
    QStringList shownRows(int expected)
    {
        QStringList rows;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return host.window()->isVisible() && list()->model()->rowCount() == expected; }, patience));
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            rows.append(list()->model()->index(row, 0).data().toString());
        return rows;
    }

    void clickRow(const QString& title)
    {
        QAbstractItemModel* model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data().toString() == title && !index.data(CredentialListModel::HeadingRole).toBool()) {
                QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << title.toStdString();
    }

    OwnerAccount owner;
    SharedFolder folder;
    SymmetricKey key = SymmetricKey::random();
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    AutoFillSync sync { std::make_shared<FakeCredentialIdentityStore>() };
    std::shared_ptr<PassItem> accounts;
    std::shared_ptr<PassItem> bakery;
    std::shared_ptr<PassItem> broken;
    AutoFillHost& host = sharedHost();
    ProtocolPeer peer;
    std::unique_ptr<HostProtocolSession> session;
    QStringList promptMessages;
    QTimer m_prompts;
};

TEST_F(AutoFillHostProtocolTest, AListShowsTheSitesLoginFirstAndFillsThePickedOne)
{
    answerPrompt(QString::fromUtf8(OwnerAccount::loginPassword));
    peer.send(
        { { QStringLiteral("request"), QStringLiteral("list") },
          { QStringLiteral("serviceIdentifiers"), QJsonArray { service(QStringLiteral("accounts.example.com")) } } });
    EXPECT_EQ(
        shownRows(5),
        (QStringList { QStringLiteral("Suggested"), QStringLiteral("Example Accounts"), QStringLiteral("All Passwords"),
                       QStringLiteral("Bakery"), QStringLiteral("Broken Code") }));
    EXPECT_EQ(promptMessages, QStringList { QStringLiteral("Moravelle is trying to fill your saved password.") });
    EXPECT_EQ(host.window()->size(), QSize(420, 380));

    clickRow(QStringLiteral("Example Accounts"));
    EXPECT_EQ(peer.answer(),
              (QJsonObject { { QStringLiteral("result"), QStringLiteral("complete") },
                             { QStringLiteral("user"), QStringLiteral("ada@example.com") },
                             { QStringLiteral("password"), QStringLiteral("Tram-28 pässwörd") } }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.window()->isVisible(); }, patience));
}

TEST_F(AutoFillHostProtocolTest, ACodeListFillsTheCurrentCodeAndShowsOnlyLoginsWithCodes)
{
    answerPrompt(QString::fromUtf8(OwnerAccount::loginPassword));
    peer.send(
        { { QStringLiteral("request"), QStringLiteral("listCodes") },
          { QStringLiteral("serviceIdentifiers"), QJsonArray { service(QStringLiteral("bakery.example.org")) } } });
    EXPECT_EQ(shownRows(4),
              (QStringList { QStringLiteral("Suggested"), QStringLiteral("Bakery"), QStringLiteral("Two-Factor Codes"),
                             QStringLiteral("Broken Code") }));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    clickRow(QStringLiteral("Bakery"));
    const QJsonObject answer = peer.answer();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(answer.value(QStringLiteral("result")), QStringLiteral("complete"));
    const QString code = answer.value(QStringLiteral("code")).toString();
    EXPECT_TRUE(code == expectedCode(rfcKey, before) || code == expectedCode(rfcKey, after)) << code.toStdString();
    EXPECT_FALSE(answer.contains(QStringLiteral("password"))) << "a code request never hands over the password";

    // A login whose code cannot be made gives nothing, never its password.
    answerPrompt(QString::fromUtf8(OwnerAccount::loginPassword));
    peer.send({ { QStringLiteral("request"), QStringLiteral("listCodes") },
                { QStringLiteral("serviceIdentifiers"), QJsonArray {} } });
    shownRows(3);
    clickRow(QStringLiteral("Broken Code"));
    EXPECT_EQ(peer.answer(), cancel(101));
}

// The desktop first asks without the interface; the plug-in asks for the user, and the host shows
// the interface, where the owner's password gives that one login.
TEST_F(AutoFillHostProtocolTest, OneLoginAskedWithoutTheUserIsGivenOnlyAfterThePassword)
{
    answerPrompt(QString::fromUtf8(OwnerAccount::loginPassword));
    peer.send({ { QStringLiteral("request"), QStringLiteral("provideWithoutUI") },
                { QStringLiteral("type"), QStringLiteral("password") },
                { QStringLiteral("credentialIdentity"),
                  identity(*accounts, QStringLiteral("password"), QStringLiteral("accounts.example.com"),
                           QStringLiteral("ada@example.com")) } });
    EXPECT_EQ(peer.answer(),
              (QJsonObject { { QStringLiteral("result"), QStringLiteral("complete") },
                             { QStringLiteral("user"), QStringLiteral("ada@example.com") },
                             { QStringLiteral("password"), QStringLiteral("Tram-28 pässwörd") } }));
    EXPECT_EQ(promptMessages.size(), 1);

    // The same login asked for another user, or with no record named, gives nothing.
    answerPrompt(QString::fromUtf8(OwnerAccount::loginPassword));
    peer.send({ { QStringLiteral("request"), QStringLiteral("provide") },
                { QStringLiteral("type"), QStringLiteral("password") },
                { QStringLiteral("credentialIdentity"),
                  identity(*accounts, QStringLiteral("password"), QStringLiteral("accounts.example.com"),
                           QStringLiteral("someone-else")) } });
    EXPECT_EQ(peer.answer(), cancel(101));
    EXPECT_EQ(promptMessages.size(), 2);
    QJsonObject withoutRecord = identity(*accounts, QStringLiteral("password"), QStringLiteral("accounts.example.com"),
                                         QStringLiteral("ada@example.com"));
    withoutRecord.remove(QStringLiteral("recordIdentifier"));
    peer.send({ { QStringLiteral("request"), QStringLiteral("provide") },
                { QStringLiteral("type"), QStringLiteral("password") },
                { QStringLiteral("credentialIdentity"), withoutRecord } });
    EXPECT_EQ(peer.answer(), cancel(101));
    EXPECT_EQ(promptMessages.size(), 2) << "no password asked for a request that names no login";

    // A code for one login.
    answerPrompt(QString::fromUtf8(OwnerAccount::loginPassword));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    peer.send({ { QStringLiteral("request"), QStringLiteral("provide") },
                { QStringLiteral("type"), QStringLiteral("oneTimeCode") },
                { QStringLiteral("credentialIdentity"),
                  identity(*bakery, QStringLiteral("oneTimeCode"), QStringLiteral("bakery.example.org"), {}) } });
    const QString code = peer.answer().value(QStringLiteral("code")).toString();
    EXPECT_TRUE(code == expectedCode(rfcKey, before)
                || code == expectedCode(rfcKey, QDateTime::currentSecsSinceEpoch()))
        << code.toStdString();
}

TEST_F(AutoFillHostProtocolTest, TheUserCancellingOrClosingEndsTheRequestAsCancelled)
{
    // The password window cancelled.
    answerPrompt(std::nullopt);
    peer.send({ { QStringLiteral("request"), QStringLiteral("list") },
                { QStringLiteral("serviceIdentifiers"), QJsonArray {} } });
    EXPECT_EQ(peer.answer(), cancel(1));

    // AutoFill turned off in the application: the window says so until the user closes it.
    sync.disable();
    peer.send({ { QStringLiteral("request"), QStringLiteral("provide") },
                { QStringLiteral("type"), QStringLiteral("password") },
                { QStringLiteral("credentialIdentity"),
                  identity(*accounts, QStringLiteral("password"), QStringLiteral("accounts.example.com"),
                           QStringLiteral("ada@example.com")) } });
    auto* errorText = host.window()->findChild<QLabel*>(QStringLiteral("errorText"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorText->isVisible(); }, patience));
    EXPECT_EQ(errorText->text(), QStringLiteral("Open Moravelle and turn on Password AutoFill in Settings."));
    EXPECT_EQ(promptMessages.size(), 1) << "no password asked while AutoFill is off";
    host.window()->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    EXPECT_EQ(peer.answer(), cancel(1));

    // The configuration window: Done completes it; an input that ends cancels what is open.
    peer.send({ { QStringLiteral("request"), QStringLiteral("configure") } });
    auto* done = host.window()->findChild<QPushButton*>(QStringLiteral("doneButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->isVisible(); }, patience));
    done->click();
    EXPECT_EQ(peer.answer(), (QJsonObject { { QStringLiteral("result"), QStringLiteral("complete") } }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.window()->isVisible(); }, patience));
    peer.send({ { QStringLiteral("request"), QStringLiteral("configure") } });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->isVisible(); }, patience));
    peer.closeInput();
    EXPECT_EQ(peer.answer(), cancel(1));
}
