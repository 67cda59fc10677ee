#pragma once

#include "common/UuidText.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

// An unlocked vault whose store is a real SQLite file, for the tests of the notes models. What the
// file holds is read back through a connection of its own, so a test sees what was committed, not
// what a context keeps in memory.
class NoteStoreTest : public ::testing::Test
{
protected:
    struct NoteFields
    {
        QString title;
        QString body = QString();
        std::shared_ptr<NoteGroup> group = nullptr;
        qint64 order = 0;
        std::optional<Timestamp> deletedAt = std::nullopt;
    };

    // A note as the store file holds it.
    struct Stored
    {
        QString title;
        QString body = QString();
        qint64 order = 0;
        // The group's name, empty for none.
        QString group = QString();
        bool deleted = false;
        bool legacyTitleEmpty = true;
    };

    void SetUp() override { currentVaultKey.store(key); }
    void TearDown() override { currentVaultKey.clear(); }

    ModelContext& context() { return container->mainContext(); }

    std::shared_ptr<Note> addNote(const NoteFields& fields)
    {
        auto note = std::make_shared<Note>(encryptString(fields.title), encryptString(fields.body), fields.group,
                                           Clock::now(), fields.deletedAt, fields.order);
        context().insert(note);
        context().save();
        return note;
    }

    std::shared_ptr<NoteGroup> addGroup(const QString& name, qint64 order = 0)
    {
        auto group = std::make_shared<NoteGroup>(encryptString(name), Clock::now(), order);
        context().insert(group);
        context().save();
        return group;
    }

    // Every stored note by its identifier text. Needs the key to open the texts.
    std::map<QString, Stored> stored()
    {
        auto reader = makeVaultContainer(ModelConfiguration::atPath(path));
        std::map<QString, Stored> result;
        for (const auto& note : reader->mainContext().fetch<Note>()) {
            result[UuidText::format(note->id)]
                = { note->decryptedInfo(),
                    SealedText::open(note->encryptedNote).value_or(QStringLiteral("<unreadable>")),
                    note->order,
                    note->group ? note->group->decryptedName() : QString(),
                    note->deletedAt.has_value(),
                    note->info.isEmpty() };
        }
        return result;
    }

    Stored stored(const Note& note)
    {
        const auto all = stored();
        const auto found = all.find(UuidText::format(note.id));
        return found == all.end() ? Stored { QStringLiteral("<missing>") } : found->second;
    }

    const SymmetricKey key = SymmetricKey::random();
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Vault.sqlite"));
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::atPath(path));
};
