#pragma once

#include "common/Clock.h"
#include "vault/records/PassGroup.h"
#include "vault/store/PersistentModel.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// The stored fields of a login, in stored order.
struct PassItemValues
{
    QUuid id;
    // Legacy plaintext service and nickname: empty in every record written today.
    QString service;
    QString nickname;
    std::optional<QByteArray> encryptedService;
    std::optional<QByteArray> encryptedNickname;
    QByteArray encryptedUsername;
    QByteArray encryptedPassword;
    QByteArray encryptedNote;
    // Sealed otpauth URI of the two-factor account, absent when the login has none.
    std::optional<QByteArray> encryptedTOTPURI;
    std::shared_ptr<PassGroup> group;
    Timestamp createdAt;
    // Set while the login is in "Recently Deleted".
    std::optional<Timestamp> deletedAt;
    qint64 order = 0;

    bool operator==(const PassItemValues&) const = default;
};

// One saved login. Every field is sealed; the plaintext fields only let old stores be read.
class PassItem final : public StoredModel<PassItemValues>
{
public:
    // A new login with a fresh id and empty legacy fields; every field arrives sealed.
    PassItem(std::optional<QByteArray> encryptedService, std::optional<QByteArray> encryptedNickname,
             QByteArray encryptedUsername, QByteArray encryptedPassword, QByteArray encryptedNote,
             std::optional<QByteArray> encryptedTOTPURI = std::nullopt, std::shared_ptr<PassGroup> group = nullptr,
             Timestamp createdAt = Clock::now(), std::optional<Timestamp> deletedAt = std::nullopt, qint64 order = 0);
    explicit PassItem(StoredData);

    static const EntityCodec& entity();

    // The sealed service or nickname; the legacy plaintext whenever that cannot be read.
    QString decryptedService() const;
    QString decryptedNickname() const;
    // Opens nothing, so it holds while the vault is locked.
    bool hasTOTP() const { return encryptedTOTPURI.has_value(); }

private:
    const EntityCodec& codec() const override { return entity(); }
};
