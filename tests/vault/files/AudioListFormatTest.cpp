/*
 * Tests how the encrypted lists of audio items and groups are decoded, written and refused. The
 * tests put a sealed or raw file into the vault folder, load it with loadEncryptedJSONList and
 * compare the fields, or expect AudioListError::unreadableAudioMetadata. The golden JSON files are
 * the reference in both directions: one test decodes them, another writes the decoded values back
 * and compares the JSON. The table-driven tests reuse one list file for all their rows, so every
 * row must replace or remove what the row before it left.
 */
#include "common/UuidText.h"
#include "support/AudioTestSupport.h"
#include "support/ErrorMatchers.h"
#include "vault/files/AudioGroup.h"
#include "vault/files/AudioItem.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/AudioListError.h"
#include "vault/files/EncryptedJSONList.h"

#include <gtest/gtest.h>

namespace {

using namespace AudioTestSupport;

// MORAVELLE_TEST_DATA is joined to "/" as adjacent literals, so it must be defined as a quoted
// string.
QByteArray golden(const char* name)
{
    return readFile(QStringLiteral(MORAVELLE_TEST_DATA "/") + QLatin1String(name));
}

class AudioListFormat : public VaultFolderTest
{
};

TEST_F(AudioListFormat, PhoneWrittenListsDecode)
{
    // The golden files are plain JSON, while the loader expects sealed bytes, so they are sealed
    // on the way into the vault.
    writeSealed(AudioLibrary::recordingsFile, golden("audio-items.json"));
    writeSealed(AudioLibrary::groupsFile, golden("audio-groups.json"));

    const auto items = loadEncryptedJSONList<AudioItem>(AudioLibrary::recordingsFile);
    // ASSERT rather than EXPECT, because the indexing below would run out of bounds on a shorter
    // list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id, QStringLiteral("0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B"));
    EXPECT_EQ(items[0].title, QStringLiteral("Interview / take 2"));
    EXPECT_DOUBLE_EQ(items[0].duration, 83.456);
    EXPECT_EQ(items[0].groupID, QStringLiteral("5D2C1B0A-9E8F-4A6B-8C7D-6E5F4A3B2C1D"));
    EXPECT_FALSE(items[0].deletedAt);
    EXPECT_EQ(items[1].title, QStringLiteral("Café notes"));
    EXPECT_EQ(items[1].duration, 12.0);
    EXPECT_FALSE(items[1].groupID);
    ASSERT_TRUE(items[1].deletedAt);
    // The 17 digits name one exact double. Near 7.3e8 neighbouring doubles are about 1.2e-7 apart,
    // so a decoder that rounded to microseconds would fail this comparison.
    EXPECT_EQ(items[1].deletedAt->referenceSeconds(), 729513045.12345603);
    EXPECT_EQ(items[2].duration, 0.5);

    const auto groups = loadEncryptedJSONList<AudioGroup>(AudioLibrary::groupsFile);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0],
              (AudioGroup { QStringLiteral("5D2C1B0A-9E8F-4A6B-8C7D-6E5F4A3B2C1D"), QStringLiteral("Lectures/Talks"), 3,
                            Timestamp::fromReferenceSeconds(729000000.5) }));
    EXPECT_EQ(groups[1].order, 0);

    // The library shows the groups by their order, the items in file order.
    AudioLibrary library;
    // The file holds Lectures/Talks with order 3 first and a group with order 0 second, so Ideas
    // at index 0 shows that reload sorts the groups.
    library.reload();
    ASSERT_EQ(library.groups().size(), 2);
    EXPECT_EQ(library.groups()[0].name, QStringLiteral("Ideas"));
    ASSERT_EQ(library.recordings().size(), 3);
    EXPECT_EQ(library.recordings()[2].title, QStringLiteral("Voice memo"));
}

TEST_F(AudioListFormat, WhatWeWriteReadsBackIdenticallyInThePhonesShape)
{
    // The values come straight from the fixture through fromJson, not through the encrypted
    // loader, so an error in loading cannot hide one in saving.
    const auto items = QList<AudioItem> { AudioItem::fromJson(Json::decode(golden("audio-items.json"))[0]),
                                          AudioItem::fromJson(Json::decode(golden("audio-items.json"))[1]),
                                          AudioItem::fromJson(Json::decode(golden("audio-items.json"))[2]) };
    const auto groups = QList<AudioGroup> { AudioGroup::fromJson(Json::decode(golden("audio-groups.json"))[0]),
                                            AudioGroup::fromJson(Json::decode(golden("audio-groups.json"))[1]) };
    saveEncryptedJSONList(items, AudioLibrary::recordingsFile);
    saveEncryptedJSONList(groups, AudioLibrary::groupsFile);

    // Same keys, same order, same values as the phone's text; absent optionals left out.
    const QByteArray written = decryptData(readFile(vaultPath(AudioLibrary::recordingsFile)));
    // Comparing decoded values leaves out the whitespace of the fixture. The startsWith check
    // below covers the raw text: compact, with id directly before title.
    EXPECT_EQ(Json::decode(written), Json::decode(golden("audio-items.json")));
    // This searches the whole text, so no title in the fixture may contain the word null.
    EXPECT_FALSE(written.contains("null"));
    EXPECT_TRUE(written.startsWith(R"([{"id":"0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B","title":)")) << written.data();
    const QByteArray writtenGroups = decryptData(readFile(vaultPath(AudioLibrary::groupsFile)));
    EXPECT_EQ(Json::decode(writtenGroups), Json::decode(golden("audio-groups.json")));
    // The comma right after the 3 matters: an order written as 3.0 would not match.
    EXPECT_TRUE(writtenGroups.contains(R"("order":3,)")) << writtenGroups.data();

    const auto again = loadEncryptedJSONList<AudioItem>(AudioLibrary::recordingsFile);
    ASSERT_EQ(again.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(again[i].id, items[i].id);
        EXPECT_EQ(again[i].title, items[i].title);
        EXPECT_EQ(again[i].duration, items[i].duration);
        EXPECT_EQ(again[i].groupID, items[i].groupID);
        EXPECT_EQ(again[i].deletedAt, items[i].deletedAt);
    }
    EXPECT_EQ(loadEncryptedJSONList<AudioGroup>(AudioLibrary::groupsFile), groups);
}

// Runs each element through a sealed two-entry list and checks which faults are forgiven, which
// fall back to a default and which make the load throw.
TEST_F(AudioListFormat, ItemsAreReadTolerantly)
{
    constexpr const char* id = "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B";
    struct Case
    {
        const char* element;
        // When this is false the load must throw, and the columns after it are not looked at.
        bool readable;
        const char* id; // nullptr: a fresh identifier
        double duration;
        const char* groupID;
        std::optional<double> deletedAt;
    };
    // A string title is the one thing an item must have. A missing or non-string id gets a fresh
    // identifier, but a string that is no UUID is kept as it stands. An absent or wrongly typed
    // duration becomes 0, such a groupID or deletedAt becomes absent, and unknown keys are
    // ignored. Key order does not matter.
    const Case cases[] = {
        { R"({"id":"ID","title":"t","duration":2.5,"groupID":"G","deletedAt":10.25})", true, id, 2.5, "G", 10.25 },
        { R"({"deletedAt":10,"groupID":"G","duration":1,"title":"t","id":"ID"})", true, id, 1, "G", 10 },
        { R"({"title":"t","id":"ID","duration":1,"extra":[1,2]})", true, id, 1, nullptr, {} },
        { R"({"title":"t","duration":1})", true, nullptr, 1, nullptr, {} },
        { R"({"title":"t","id":42,"duration":1})", true, nullptr, 1, nullptr, {} },
        { R"({"title":"t","id":null,"duration":1})", true, nullptr, 1, nullptr, {} },
        { R"({"title":"t","id":"not a uuid"})", true, "not a uuid", 0, nullptr, {} },
        { R"({"title":"t","id":"ID","duration":"12"})", true, id, 0, nullptr, {} },
        { R"({"title":"t","id":"ID","duration":null})", true, id, 0, nullptr, {} },
        { R"({"title":"t","id":"ID","groupID":7,"deletedAt":"yesterday"})", true, id, 0, nullptr, {} },
        { R"({"title":"t","id":"ID","groupID":null,"deletedAt":null})", true, id, 0, nullptr, {} },
        { R"({"title":"t","id":"ID","groupID":["G"],"deletedAt":{"s":1}})", true, id, 0, nullptr, {} },
        { R"({"id":"ID","duration":1})", false, nullptr, 0, nullptr, {} },
        { R"({"id":"ID","title":5})", false, nullptr, 0, nullptr, {} },
        { R"({"id":"ID","title":null})", false, nullptr, 0, nullptr, {} },
        { R"("a string")", false, nullptr, 0, nullptr, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        QByteArray element(c.element);
        // The quotes are part of the search text, so just the placeholder value is replaced:
        // {"id":"ID"} keeps its lower-case key and gets the UUID as its value.
        element.replace("\"ID\"", QByteArray("\"") + id + "\"");
        // A good entry beside it: one bad entry spoils the whole list.
        writeSealed(AudioLibrary::othersFile, "[{\"title\":\"ok\",\"id\":\"X\",\"duration\":3}," + element + "]");
        if (!c.readable) {
            EXPECT_TRUE(throwsCase<AudioListError>([] { loadEncryptedJSONList<AudioItem>(AudioLibrary::othersFile); },
                                                   AudioListError::unreadableAudioMetadata));
            continue;
        }
        const auto first = loadEncryptedJSONList<AudioItem>(AudioLibrary::othersFile);
        ASSERT_EQ(first.size(), 2);
        // Index 0 is the good entry written beside the element under test.
        const AudioItem& item = first[1];
        EXPECT_EQ(item.title, QStringLiteral("t"));
        if (c.id) {
            EXPECT_EQ(item.id, QLatin1String(c.id));
        } else {
            EXPECT_TRUE(UuidText::parse(item.id));
            EXPECT_EQ(item.id, item.id.toUpper());
            // Loading the same file again gives another identifier, so a fresh one is made at
            // every load and is not stable until the list is saved.
            EXPECT_NE(loadEncryptedJSONList<AudioItem>(AudioLibrary::othersFile)[1].id, item.id);
        }
        EXPECT_EQ(item.duration, c.duration);
        // Both sides are optionals, so an absent group and an empty group name would not compare
        // equal.
        EXPECT_EQ(item.groupID, c.groupID ? std::optional(QString::fromLatin1(c.groupID)) : std::nullopt);
        EXPECT_EQ(item.deletedAt ? std::optional(item.deletedAt->referenceSeconds()) : std::nullopt, c.deletedAt);
    }
}

TEST_F(AudioListFormat, GroupsNeedAllFourKeys)
{
    struct Case
    {
        const char* element;
        bool readable;
    };
    // Unlike items, groups get no defaults: a missing or wrongly typed key makes the list
    // unreadable. The order may be spelled 2 or 2.0, since both are the whole number 2, but 2.5 is
    // refused. The id must be a string yet need not be a UUID, as "A" shows.
    const Case cases[] = {
        { R"({"id":"A","name":"n","order":2,"createdAt":5.5})", true },
        { R"({"createdAt":5,"order":2.0,"name":"n","id":"A","more":true})", true },
        { R"({"name":"n","order":2,"createdAt":5})", false },
        { R"({"id":"A","order":2,"createdAt":5})", false },
        { R"({"id":"A","name":"n","createdAt":5})", false },
        { R"({"id":"A","name":"n","order":2})", false },
        { R"({"id":"A","name":"n","order":2.5,"createdAt":5})", false },
        { R"({"id":"A","name":"n","order":"2","createdAt":5})", false },
        { R"({"id":"A","name":"n","order":2,"createdAt":"today"})", false },
        { R"({"id":1,"name":"n","order":2,"createdAt":5})", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        writeSealed(AudioLibrary::groupsFile, QByteArray("[") + c.element + "]");
        if (c.readable) {
            const auto groups = loadEncryptedJSONList<AudioGroup>(AudioLibrary::groupsFile);
            ASSERT_EQ(groups.size(), 1);
            EXPECT_EQ(groups[0].order, 2);
        } else {
            EXPECT_TRUE(throwsCase<AudioListError>([] { loadEncryptedJSONList<AudioGroup>(AudioLibrary::groupsFile); },
                                                   AudioListError::unreadableAudioMetadata));
        }
    }
}

TEST_F(AudioListFormat, FilesThatCannotBeReadAreDamagedAndAMissingFileIsEmpty)
{
    // This has to run before the cases below create the file, because a missing list is an empty
    // one and not an error.
    EXPECT_TRUE(loadEncryptedJSONList<AudioItem>(AudioLibrary::recordingsFile).isEmpty());

    // Declared before the table because one row captures it by reference.
    const SymmetricKey otherKey = SymmetricKey::random();
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
    };
    // The 27 bytes are one fewer than the 28 that nonce and tag take. The plaintext row is padded
    // with 64 spaces to get past that length; its content would be valid JSON, so it has to fail
    // at decryption. The locked row seals a good list first and then clears the key, leaving the
    // key as its sole fault.
    const Case cases[] = {
        { "shorter than nonce and tag",
          [] { writeFile(vaultPath(AudioLibrary::recordingsFile), QByteArray(27, 'x')); } },
        { "sealed under another key",
          [&] { writeFile(vaultPath(AudioLibrary::recordingsFile), encryptData("[]", otherKey)); } },
        { "not JSON", [] { writeSealed(AudioLibrary::recordingsFile, "[{\"title\":"); } },
        { "not an array", [] { writeSealed(AudioLibrary::recordingsFile, R"({"title":"t"})"); } },
        { "plaintext JSON", [] { writeFile(vaultPath(AudioLibrary::recordingsFile), QByteArray(64, ' ') + "[]"); } },
        { "a folder", [] { QDir().mkpath(vaultPath(AudioLibrary::recordingsFile)); } },
        { "vault locked",
          [] {
              writeSealed(AudioLibrary::recordingsFile, "[]");
              currentVaultKey.clear();
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two removals, because the path may hold a folder or a regular file after the previous
        // row, and each call handles one of the two.
        QDir(vaultPath(AudioLibrary::recordingsFile)).removeRecursively();
        QFile::remove(vaultPath(AudioLibrary::recordingsFile));
        // The key must be in place before prepare, which may seal with it. Storing one per row
        // also keeps the row that clears it from affecting rows added later.
        currentVaultKey.store(SymmetricKey::random());
        c.prepare();
        // Caught by hand instead of with throwsCase, because the message is checked as well as the
        // code.
        try {
            loadEncryptedJSONList<AudioItem>(AudioLibrary::recordingsFile);
            ADD_FAILURE() << "read without error";
        } catch (const AudioListError& e) {
            EXPECT_EQ(e.code(), AudioListError::unreadableAudioMetadata);
            EXPECT_EQ(e.localizedDescription(), QStringLiteral("The audio list recordings.json is damaged."));
        }
    }
}

} // namespace
