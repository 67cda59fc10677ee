/*
 * Checks how a backup manifest is read from JSON and written back, and how the names of archive
 * entries are judged. One literal text, phoneManifest, feeds both the reading test and the refusal
 * test, which swaps single pieces of it, so an edit to the literal can stop a replacement pattern
 * from matching. The writing test goes the other way: it builds a manifest from values, compares
 * the output byte for byte and parses it again. The last test works on names alone, without JSON.
 */
#include "services/backup/BackupManifest.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

using CT = BackupManifest::ContentType;

// The phone's text spells this id in lower case. Comparing QUuid values rather than strings makes
// the two equal.
const QUuid passwordID = QUuid::fromString(u"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B");
const QUuid groupID = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");

// As the phone writes it: escaped slashes, lower-case UUIDs, a null optional, no inventory, keys
// we do not know, an integer where a number is expected.
constexpr const char phoneManifest[] = R"({
 "passwordGroups":[{"id":"a1b2c3d4-e5f6-4789-9abc-def012345678","name":"Work","createdAt":787654321.123456,"order":2}],
 "passwords":[{"id":"6f1c2a7e-3b4d-4e5f-8a9b-0c1d2e3f4a5b","service":"Mail","nickname":"","username":"me",
   "password":"p\/w","note":"","totpURI":null,"groupID":"a1b2c3d4-e5f6-4789-9abc-def012345678",
   "createdAt":787654321,"order":0,"futureKey":{"x":[1]}}],
 "noteGroups":[],"notes":[{"id":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5C","info":"T","note":"B","createdAt":1.5,"deletedAt":2.25,"order":1}],
 "documentGroups":[],
 "documents":[{"id":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5D","kindRawValue":"Passport","name":"P","idNumber":"X1",
   "expiryDate":"2030-01-31","imageFileNames":["PAGE-1","PAGE-2"],"createdAt":3,"order":0}],
 "photoAlbums":[],
 "photos":[{"id":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5E","name":"Sea","imageFileName":"IMG","thumbnailFileName":"IMG",
   "byteCount":1234,"pixelWidth":40,"pixelHeight":30,"albumID":null,"createdAt":4,"order":0}],
 "audioGroups":[],"recordedAudio":[{"id":"R1","title":"Memo","duration":12}],"otherAudio":[],
 "deletedRecordedAudio":[],"deletedOtherAudio":[]
})";

TEST(BackupManifest, ReadsWhatThePhoneWrites)
{
    const auto m = BackupManifest::fromJson(phoneManifest);
    EXPECT_TRUE(m.inventory.isEmpty());
    ASSERT_EQ(m.passwordGroups.size(), 1);
    EXPECT_EQ(m.passwordGroups[0].id, groupID);
    // Compared exactly, not within a tolerance: the fraction must survive the parse as the same
    // double the compiler makes of this literal.
    EXPECT_EQ(m.passwordGroups[0].createdAt.referenceSeconds(), 787654321.123456);
    ASSERT_EQ(m.passwords.size(), 1);
    const auto& p = m.passwords[0];
    EXPECT_EQ(p.id, passwordID);
    EXPECT_EQ(p.password, QStringLiteral("p/w"));
    EXPECT_FALSE(p.totpURI);
    EXPECT_EQ(p.groupID, groupID);
    // This password has no deletedAt key at all, while totpURI above is an explicit null. Both
    // must read as an empty optional.
    EXPECT_FALSE(p.deletedAt);
    EXPECT_EQ(m.notes[0].deletedAt->referenceSeconds(), 2.25);
    EXPECT_EQ(m.documents[0].imageFileNames, (QStringList { "PAGE-1", "PAGE-2" }));
    EXPECT_FALSE(m.documents[0].reminderDaysBefore);
    EXPECT_FALSE(m.photos[0].albumID);
    EXPECT_EQ(m.photos[0].byteCount, 1234);
    EXPECT_EQ(m.recordedAudio[0].duration, 12.0);
    // One password, note, document, photo and recording make 5. The password group is left out, or
    // the count would be 6.
    EXPECT_EQ(m.itemCount(), 5);

    // A null inventory reads as none too.
    QByteArray withNull(phoneManifest);
    // Position 1 is just behind the opening brace, and the inserted text ends in a comma, so the
    // original keys follow on as valid JSON.
    withNull.insert(1, R"("inventory":null,)");
    EXPECT_TRUE(BackupManifest::fromJson(withNull).inventory.isEmpty());
}

TEST(BackupManifest, WritesTheExpectedTextAndReadsItBack)
{
    BackupManifest m;
    // The values go in by position, so a field added to or moved in the struct shifts them. The
    // empty optionals leave no key in the expected text: no totpURI, groupID or deletedAt, and no
    // null either.
    m.passwords.append({ passwordID, "Mail", "", "me", "pw", "", std::nullopt, std::nullopt,
                         Timestamp::fromReferenceSeconds(0.1), std::nullopt, 3 });
    // Here groupID and deletedAt are set, so the expected text shows where they stand among the
    // other keys.
    m.documents.append({ passwordID,
                         "Passport",
                         "P",
                         "X",
                         "2030-01-31",
                         { "A" },
                         std::nullopt,
                         groupID,
                         Timestamp::fromReferenceSeconds(2),
                         Timestamp::fromReferenceSeconds(5.5),
                         0 });
    // The digest of a single byte, in line with the byteCount of 1 in the row below.
    const QByteArray digest = QCryptographicHash::hash("x", QCryptographicHash::Sha256);
    m.inventory.append({ "document/A", 1, digest, CT::document, passwordID.toString(QUuid::WithoutBraces).toUpper() });

    // Adjacent raw literals are joined before the + operators run, so the digest is the one part
    // computed at run time. The text also fixes the key order and the form of numbers: a time of 2
    // seconds is written 2.0, while an order stays a bare 3.
    const QByteArray expected = R"({"inventory":[{"name":"document/A","byteCount":1,"sha256":")" + digest.toBase64()
        + R"(","contentType":"document","ownerID":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"}],"passwordGroups":[],)"
          R"("passwords":[{"id":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B","service":"Mail","nickname":"","username":"me",)"
          R"("password":"pw","note":"","createdAt":0.1,"order":3}],"noteGroups":[],"notes":[],"documentGroups":[],)"
          R"("documents":[{"id":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B","kindRawValue":"Passport","name":"P","idNumber":"X",)"
          R"("expiryDate":"2030-01-31","imageFileNames":["A"],"groupID":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678",)"
          R"("createdAt":2.0,"deletedAt":5.5,"order":0}],"photoAlbums":[],"photos":[],"audioGroups":[],)"
          R"("recordedAudio":[],"otherAudio":[],"deletedRecordedAudio":[],"deletedOtherAudio":[]})";
    EXPECT_EQ(m.toJson(), expected);

    // Equal inventories also mean that the digest came back from base64 as the same bytes.
    const auto back = BackupManifest::fromJson(m.toJson());
    EXPECT_EQ(back.passwords, m.passwords);
    EXPECT_EQ(back.documents, m.documents);
    EXPECT_EQ(back.inventory, m.inventory);

    // JSON has no notation for NaN, so writing has to throw. This step comes last because it
    // changes m, which the comparisons above need as it was.
    m.recordedAudio.append({ "R", "t", std::nan(""), std::nullopt, std::nullopt });
    EXPECT_THROW(m.toJson(), Json::JsonError);
}

TEST(BackupManifest, RefusesWhatIsNotAManifest)
{
    const QByteArray good(phoneManifest);
    // Works on a fresh copy, since replace() changes the array in place. A pattern that matches
    // nothing leaves a valid text, which then fails the EXPECT_THROW below, so a stale pattern
    // shows up.
    const auto replaced = [&](const char* from, const char* to) { return QByteArray(good).replace(from, to); };
    // With 200000 levels, a reader that recursed once per bracket without a depth limit could
    // exhaust the stack instead of throwing.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    // Nested values under a key the reader does not know, before the lists and after them.
    const QByteArray deepFirst = QByteArray("{\"x\":") + deep + ',' + good.mid(good.indexOf('{') + 1);
    // Cuts off the final brace, adds the extra key and closes the object again.
    const QByteArray deepLast = good.left(good.lastIndexOf('}')) + ",\"x\":" + deep + '}';
    // The replaced() entries each change one spot of a text that otherwise reads well, so the
    // throw can be put down to that spot. Among the numbers, 18446744073709551615 is 2^64 - 1,
    // above the signed maximum of 2^63 - 1, and 1e400 is beyond the largest double, about 1.8e308.
    // The id in braces is refused although QUuid::fromString itself takes that form.
    const QByteArray cases[] = {
        "",
        "[]",
        "nul",
        deep,
        deepFirst,
        deepLast,
        replaced(R"("noteGroups":[],)", ""), // a required list is missing
        replaced(R"("noteGroups":[])", R"("noteGroups":{})"), // not a list
        replaced(R"("noteGroups":[])", R"("noteGroups":[1])"), // not an object in it
        replaced(R"("name":"Work")", R"("name":7)"), // wrong type
        replaced(R"("service":"Mail",)", ""), // a required key is missing
        replaced(R"("a1b2c3d4-e5f6-4789-9abc-def012345678","name")",
                 R"("{a1b2c3d4-e5f6-4789-9abc-def012345678}","name")"),
        replaced(R"("order":2)", R"("order":18446744073709551615)"), // beyond a signed integer
        replaced(R"("order":2)", R"("order":1e400)"),
        replaced(R"("order":2)", R"("order":2.5)"),
        replaced(R"("createdAt":3)", R"("createdAt":"3")"),
        replaced(R"("imageFileNames":["PAGE-1")", R"("imageFileNames":[1)"),
        replaced(R"("albumID":null)", R"("albumID":"album")"), // a present optional must still be well formed
        replaced(R"("recordedAudio":[{"id":"R1","title":"Memo")", R"("recordedAudio":[{"id":"R1")"),
        replaced(
            R"("noteGroups":[])",
            R"("inventory":[{"name":"photo/A","byteCount":1,"sha256":"AA==","contentType":"thumbnail","ownerID":"x"}],"noteGroups":[])"),
        replaced(
            R"("noteGroups":[])",
            R"("inventory":[{"name":"photo/A","byteCount":1,"sha256":"not base64!","contentType":"photo","ownerID":"x"}],"noteGroups":[])"),
    };
    // The message is cut to 300 bytes because the nested texts run to 400000 bytes and more.
    for (const auto& text : cases)
        EXPECT_THROW(BackupManifest::fromJson(text), Json::JsonError) << text.left(300).constData();

    // A key given twice reads as its last value rather than failing the whole manifest.
    const auto twice = BackupManifest::fromJson(replaced(R"("order":2)", R"("order":2,"order":7)"));
    EXPECT_EQ(twice.passwordGroups[0].order, 7);
}

TEST(BackupManifest, SafeNamesAndEntryNames)
{
    // The table pins both sides of the length limit, 128 characters passing and 129 not. ASCII
    // letters, digits, underscore, hyphen and dot pass, but a dot in front does not, which also
    // rules out the folder names . and .. on their own.
    const std::pair<QString, bool> names[] = {
        { "6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B", true },
        { "a_b-C.9", true },
        { QString(128, 'a'), true },
        { QString(129, 'a'), false },
        { "", false },
        { ".", false },
        { "..", false },
        { ".hidden", false },
        { "a b", false },
        { "a/b", false },
        { "a\\b", false },
        { QString::fromUtf8("caf\u00e9"), false },
        { "a\r\nb", false },
    };
    for (const auto& [name, safe] : names)
        EXPECT_EQ(BackupManifest::isSafeEntryName(name), safe) << name.toStdString();

    using Parsed = std::optional<std::pair<CT, QString>>;
    // The prefix must match exactly, case included. Slashes in front of the whole name are
    // dropped, so //audio/R1 parses as audio/R1, but a second slash behind the prefix is refused.
    const std::pair<QString, Parsed> entries[] = {
        { "document/PAGE", std::pair { CT::document, QStringLiteral("PAGE") } },
        { "photo/IMG", std::pair { CT::photo, QStringLiteral("IMG") } },
        { "thumbnail/IMG", std::pair { CT::photoThumbnail, QStringLiteral("IMG") } },
        { "audio/R1", std::pair { CT::audio, QStringLiteral("R1") } },
        { "//audio/R1", std::pair { CT::audio, QStringLiteral("R1") } },
        { "photoThumbnail/IMG", std::nullopt },
        { "Photo/IMG", std::nullopt },
        { "video/IMG", std::nullopt },
        { "photo/", std::nullopt },
        { "photo", std::nullopt },
        { "IMG", std::nullopt },
        { "photo/.IMG", std::nullopt },
        { "photo//IMG", std::nullopt },
        { "photo/a/b", std::nullopt },
        { "manifest.json", std::nullopt },
    };
    for (const auto& [name, parsed] : entries)
        EXPECT_EQ(BackupManifest::parseEntryName(name), parsed) << name.toStdString();

    // The list is kept by hand: a new content type goes untested until it is added here.
    for (const auto type : { CT::document, CT::photo, CT::photoThumbnail, CT::audio }) {
        // A type has two spellings, and both must lead back to it. They differ for photoThumbnail,
        // whose prefix in an entry name is "thumbnail".
        EXPECT_EQ(BackupManifest::contentType(BackupManifest::rawValue(type)), type);
        EXPECT_EQ(BackupManifest::parseEntryName(BackupManifest::entryName(type, "X")),
                  std::pair(type, QStringLiteral("X")));
    }
}

} // namespace
