#pragma once

#include "common/Clock.h"
#include "vault/records/GroupValues.h"
#include "vault/store/PersistentModel.h"

// A group of notes. It keeps no list of its members: they are the records that refer to it.
class NoteGroup final : public StoredModel<GroupValues>
{
public:
    static constexpr bool isBackupIdentifiableGroup = true;

    // A new group with a fresh id and an empty legacy name.
    explicit NoteGroup(std::optional<QByteArray> encryptedName, Timestamp createdAt = Clock::now(), qint64 order = 0);
    explicit NoteGroup(StoredData);

    static const EntityCodec& entity();

    // The sealed name, empty text when it cannot be read; the legacy name while none is sealed.
    QString decryptedName() const;
    // Seals the new name and empties the legacy one; CryptoError leaves both unchanged.
    void rename(const QString& newName);

private:
    const EntityCodec& codec() const override { return entity(); }
};
