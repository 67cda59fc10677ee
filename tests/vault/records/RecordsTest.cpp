/*
 * Checks how the record types read and write their sealed fields, and how a document maps stored
 * values to its kind, reminder and pages. Sealing and reading both use the process-wide vault key,
 * so the fixture stores a random one for each test and clears it afterwards. Tests clear it
 * earlier to act as a locked vault. Older plain text may stand beside a sealed field, and much of
 * the file settles which of the two a reader gets.
 */
#include "support/ErrorMatchers.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoAlbum.h"

#include <gtest/gtest.h>

namespace {

class RecordsTest : public ::testing::Test
{
protected:
    void SetUp() override { currentVaultKey.store(SymmetricKey::random()); }
    void TearDown() override { currentVaultKey.clear(); }
};

// How a sealed field reaches a reader.
enum class Sealed
{
    valid,
    absent,
    // Sealed with a key other than the current one, so it cannot be opened.
    otherKey,
    // Opens with the current key, but the bytes inside are not text.
    notUtf8,
    // Sealed correctly, but the key is gone by the time it is read.
    locked
};

struct ReaderCase
{
    const char* name;
    Sealed sealed;
    // Service and nickname of a login fall back to the legacy text; titles and names do so only
    // while no sealed field exists.
    const char* loginReads;
    const char* titleReads;
};

std::optional<QByteArray> sealedField(Sealed sealed)
{
    switch (sealed) {
    // Both are sealed the same way, since sealing needs the key. The test takes the key away
    // afterwards for the locked case.
    case Sealed::valid:
    case Sealed::locked:
        return encryptString(QStringLiteral("Sealed ✓"));
    case Sealed::absent:
        return std::nullopt;
    case Sealed::otherKey:
        return encryptData("Sealed", SymmetricKey::random());
    case Sealed::notUtf8:
        // 0xC3 announces a two-byte character and 0x28 cannot be its second byte. Decryption
        // therefore succeeds and only the decoding to text fails. The length 6 counts these two
        // bytes and the four of " bad".
        return encryptData(QByteArray("\xC3\x28 bad", 6), *currentVaultKey.load());
    }
    return std::nullopt;
}

TEST_F(RecordsTest, SealedFieldsReadAsTextLegacyOrEmpty)
{
    // The two columns differ for a field that exists but cannot be read: a login shows "legacy", a
    // title or name shows nothing.
    const ReaderCase cases[] = {
        { "valid", Sealed::valid, "Sealed ✓", "Sealed ✓" }, { "absent", Sealed::absent, "legacy", "legacy" },
        { "otherKey", Sealed::otherKey, "legacy", "" },     { "notUtf8", Sealed::notUtf8, "legacy", "" },
        { "locked", Sealed::locked, "legacy", "" },
    };
    for (const ReaderCase& c : cases) {
        const auto field = sealedField(c.sealed);
        // This must follow sealedField(), which needs the key, and come before the reads. The
        // constructors below take bytes that are already sealed, so they work without a key.
        if (c.sealed == Sealed::locked)
            currentVaultKey.clear();

        PassItem login(field, field, {}, {}, {});
        login.service = QStringLiteral("legacy");
        login.nickname = QStringLiteral("legacy");
        Note note(field, {});
        note.info = QStringLiteral("legacy");
        PassGroup passGroup(field);
        passGroup.name = QStringLiteral("legacy");
        NoteGroup noteGroup(field);
        noteGroup.name = QStringLiteral("legacy");
        DocumentGroup documentGroup(field);
        documentGroup.name = QStringLiteral("legacy");
        const PhotoAlbum album(field.value_or(QByteArray()));

        const QString login_ = QString::fromUtf8(c.loginReads);
        const QString title = QString::fromUtf8(c.titleReads);
        EXPECT_EQ(login.decryptedService(), login_) << c.name;
        EXPECT_EQ(login.decryptedNickname(), login_) << c.name;
        EXPECT_EQ(note.decryptedInfo(), title) << c.name;
        EXPECT_EQ(passGroup.decryptedName(), title) << c.name;
        EXPECT_EQ(noteGroup.decryptedName(), title) << c.name;
        EXPECT_EQ(documentGroup.decryptedName(), title) << c.name;
        // An album has no legacy name: an empty default reads as empty text as well.
        EXPECT_EQ(album.decryptedName(), c.sealed == Sealed::valid ? title : QString()) << c.name;

        // A row that cleared the key must not leave the next one unable to seal.
        currentVaultKey.store(SymmetricKey::random());
    }
}

TEST_F(RecordsTest, NewRecordsStartWithFreshIdsAndEmptyLegacyFields)
{
    // Equal input on purpose: the ids must differ although nothing else does.
    PassItem a(QByteArray("s"), std::nullopt, "u", "p", "n");
    PassItem b(QByteArray("s"), std::nullopt, "u", "p", "n");
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    // The bytes given for the service go to the sealed field, and the plain-text one stays empty.
    EXPECT_TRUE(a.service.isEmpty());
    EXPECT_TRUE(a.nickname.isEmpty());
    EXPECT_FALSE(a.deletedAt.has_value());
    EXPECT_FALSE(a.group);
}

TEST_F(RecordsTest, RenameAndSetInfoSealAndClearTheLegacyText)
{
    PassGroup group(std::nullopt);
    group.name = QStringLiteral("Old");
    EXPECT_EQ(group.decryptedName(), QStringLiteral("Old"));
    group.rename(QStringLiteral("New"));
    EXPECT_TRUE(group.name.isEmpty());
    EXPECT_EQ(group.decryptedName(), QStringLiteral("New"));
    // The choice between sealed and legacy text depends on whether a sealed value exists, not on
    // whether it is empty. An empty name is therefore sealed like any other and does not bring an
    // old one back.
    group.rename(QString());
    EXPECT_EQ(group.decryptedName(), QString()) << "a sealed empty name, not the legacy one";
    EXPECT_TRUE(group.encryptedName.has_value());

    Note note(std::nullopt, {});
    note.info = QStringLiteral("Old title");
    note.setInfo(QStringLiteral("Title"));
    EXPECT_TRUE(note.info.isEmpty());
    EXPECT_EQ(note.decryptedInfo(), QStringLiteral("Title"));

    // Locked: both fail before changing anything.
    currentVaultKey.clear();
    NoteGroup locked(std::nullopt);
    locked.name = QStringLiteral("Kept");
    // Sealing has to succeed before a field is touched. If the legacy name were cleared first, a
    // missing key would lose the only copy of it.
    EXPECT_TRUE(throwsCase<CryptoError>([&] { locked.rename(QStringLiteral("x")); }, CryptoError::keyMissing));
    EXPECT_EQ(locked.name, QStringLiteral("Kept"));
    EXPECT_FALSE(locked.encryptedName.has_value());
    // The raw bytes are compared because nothing can be decrypted without a key.
    const QByteArray before = *note.encryptedInfo;
    // Puts legacy text beside the sealed one, so that a failed setInfo() is also seen not to clear
    // it.
    note.info = QStringLiteral("legacy");
    EXPECT_TRUE(throwsCase<CryptoError>([&] { note.setInfo(QStringLiteral("x")); }, CryptoError::keyMissing));
    EXPECT_EQ(*note.encryptedInfo, before);
    EXPECT_EQ(note.info, QStringLiteral("legacy"));
}

TEST_F(RecordsTest, DocumentKindReminderAndPages)
{
    DocumentItem doc(QStringLiteral("passport"), {}, {}, {}, QString());
    EXPECT_EQ(doc.kind(), DocumentKind::passport) << "raw values match case-sensitively";
    doc.kindRawValue = QStringLiteral("Other Document");
    EXPECT_EQ(doc.kind(), DocumentKind::other);
    doc.setKind(DocumentKind::drivingLicence);
    EXPECT_EQ(doc.kindRawValue, QStringLiteral("Driving Licence"));
    // A trailing space is not trimmed away before matching.
    EXPECT_FALSE(DocumentKind::fromRawValue(u"ID Card ").has_value());

    // Only exact day counts name an option: 14 is not moved to a neighbouring one, and zero or
    // negative values count as off.
    for (const qint64 days : { 0, 14, -7, 365 }) {
        doc.reminderDaysBefore = days;
        EXPECT_EQ(doc.reminder(), DocumentReminderOption::off) << days;
    }
    // A month stands for 30 days, so three months are 90 and six are 180.
    doc.reminderDaysBefore = 90;
    EXPECT_EQ(doc.reminder(), DocumentReminderOption::threeMonths);
    doc.setReminder(DocumentReminderOption::sixMonths);
    EXPECT_EQ(doc.reminderDaysBefore, 180);
    doc.setReminder(DocumentReminderOption::off);
    EXPECT_FALSE(doc.reminderDaysBefore.has_value()) << "off is stored as absent, never 0";
    EXPECT_EQ(DocumentReminderOption(DocumentReminderOption::oneMonth).label(), QStringLiteral("1 month before"));

    // A page list with entries replaces front and back altogether, and its empty entries stay so
    // that positions do not shift. Without one, the front comes before the back and an empty front
    // is left out: "" and "b" give just "b".
    struct
    {
        QString front;
        std::optional<QString> back;
        QStringList pages;
        QStringList expected;
    } pages[] = {
        { "f", "b", { "p1", "", "p2" }, { "p1", "", "p2" } },
        { "f", std::nullopt, {}, { "f" } },
        { "", "b", {}, { "b" } },
        { "f", "b", {}, { "f", "b" } },
        { "", std::nullopt, {}, {} },
    };
    for (const auto& p : pages) {
        DocumentItem d(QStringLiteral("Passport"), {}, {}, {}, p.front, p.back, p.pages);
        EXPECT_EQ(d.pageImageFileNames(), p.expected) << p.front.toStdString();
    }

    // The same shape as the identifier the scheduling tests use. toString() writes lower case, so
    // the id has to be raised to upper case to match.
    const QString identifier = doc.reminderIdentifier();
    EXPECT_EQ(identifier.size(), 54);
    EXPECT_EQ(identifier, QStringLiteral("document-reminder-") + doc.id.toString(QUuid::WithoutBraces).toUpper());
}

} // namespace
