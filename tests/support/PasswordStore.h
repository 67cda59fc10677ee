#pragma once

#include "credentials/store/AutoFillSync.h"
#include "support/FakeCredentialIdentityStore.h"
#include "support/StoreSnapshot.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// An unlocked vault in memory with AutoFill's domain overrides working, for the tests of the
// password screens and their models.
class PasswordStoreTest : public ::testing::Test
{
protected:
    struct Login
    {
        QString service;
        QString username = QStringLiteral("user");
        QString password = QStringLiteral("secret");
        QString nickname = QString();
        std::shared_ptr<PassGroup> group = nullptr;
        qint64 order = 0;
        std::optional<Timestamp> deletedAt = std::nullopt;
        std::optional<QString> totpURI = std::nullopt;
    };

    void SetUp() override
    {
        // The overrides file is sealed under this test's key: one from an earlier test would not open.
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        currentVaultKey.store(key);
        AutoFillSync::resetShared(std::make_unique<AutoFillSync>(std::make_shared<FakeCredentialIdentityStore>()));
        AutoFillSync::shared().start(container);
    }
    void TearDown() override
    {
        AutoFillSync::resetShared();
        currentVaultKey.clear();
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    ModelContext& context() { return container->mainContext(); }

    std::shared_ptr<PassItem> add(const Login& login)
    {
        std::optional<QByteArray> totp;
        if (login.totpURI)
            totp = encryptString(*login.totpURI);
        auto item = std::make_shared<PassItem>(encryptString(login.service), encryptString(login.nickname),
                                               encryptString(login.username), encryptString(login.password),
                                               encryptString(QString()), totp, login.group, Clock::now(),
                                               login.deletedAt, login.order);
        context().insert(item);
        context().save();
        return item;
    }

    std::shared_ptr<PassGroup> addGroup(const QString& name, qint64 order)
    {
        auto group = std::make_shared<PassGroup>(encryptString(name), Clock::now(), order);
        context().insert(group);
        context().save();
        return group;
    }

    static QString opened(const std::optional<QByteArray>& sealed)
    {
        return sealed ? SealedText::open(*sealed).value_or(QStringLiteral("<unreadable>")) : QStringLiteral("<none>");
    }

    const SymmetricKey key = SymmetricKey::random();
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());

private:
    QTemporaryDir m_dataHome;
    QByteArray m_oldDataHome;
};
