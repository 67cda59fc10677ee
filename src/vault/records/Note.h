#pragma once

#include "common/Clock.h"
#include "vault/records/NoteGroup.h"
#include "vault/store/PersistentModel.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// The stored fields of a note, in stored order.
struct NoteValues
{
    QUuid id;
    // Legacy plaintext title: empty in every note written today.
    QString info;
    std::optional<QByteArray> encryptedInfo;
    QByteArray encryptedNote;
    std::shared_ptr<NoteGroup> group;
    Timestamp createdAt;
    std::optional<Timestamp> deletedAt;
    qint64 order = 0;

    bool operator==(const NoteValues&) const = default;
};

// One note: a sealed title and a sealed body.
class Note final : public StoredModel<NoteValues>
{
public:
    // A new note with a fresh id and an empty legacy title.
    Note(std::optional<QByteArray> encryptedInfo, QByteArray encryptedNote, std::shared_ptr<NoteGroup> group = nullptr,
         Timestamp createdAt = Clock::now(), std::optional<Timestamp> deletedAt = std::nullopt, qint64 order = 0);
    explicit Note(StoredData);

    static const EntityCodec& entity();

    // The sealed title, empty text when it cannot be read; the legacy title while none is sealed.
    QString decryptedInfo() const;
    // Seals the title and empties the legacy one; CryptoError leaves both unchanged.
    void setInfo(const QString& title);

private:
    const EntityCodec& codec() const override { return entity(); }
};
