/*
 * Checks that a selection of record ids cuts a backup manifest down to the chosen records and the
 * groups they need, and that such a selection survives its JSON form and compares correctly. The
 * filter test builds one manifest, runs it through each selection and turns the result into a line
 * of text to compare. Short names stand for ids on both sides: they become ids on the way in and
 * are looked up again on the way out.
 */
#include "services/backup/LinkItemSelection.h"

#include "services/backup/BackupManifest.h"
#include "support/ErrorMatchers.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {
namespace linkselection {

using Kind = LinkItemSelection::Kind;

// Short names for the fixture's ids, so that a result reads as a line of text.
const QStringList names { "P1", "P2",  "P3",  "P4",  "G1", "G2", "N1", "N2",  "N3",  "NG1", "NG2",
                          "D1", "DG1", "PH1", "PH2", "A1", "R1", "O1", "DR1", "AG1", "AG2" };

QUuid id(const QString& name)
{
    // The number is the name's place in the list plus one: "G1" at index 4 ends in 000000000005.
    // An unlisted name has index -1 and ends in twelve zeros, an id no listed name has. The
    // letters in the first block make upper-case and lower-case texts differ, which the
    // letter-case checks rely on.
    return QUuid::fromString(
        QStringLiteral("ABCDEF00-0000-4000-8000-%1").arg(names.indexOf(name) + 1, 12, 10, QChar(u'0')));
}

QString idText(const QString& name)
{
    // QUuid writes its hex digits in lower case, so they are raised here.
    return id(name).toString(QUuid::WithoutBraces).toUpper();
}

QString nameOf(const QUuid& uuid)
{
    for (const QString& name : names)
        if (id(name) == uuid)
            return name;
    // An id outside the list shows up in the compared text instead of being dropped.
    return QStringLiteral("?");
}

QString nameOf(const QString& text)
{
    // Parsing first makes the lookup ignore letter case.
    return nameOf(QUuid::fromString(text));
}

const std::optional<Timestamp> trashed = Timestamp::fromReferenceSeconds(9);

BackupManifest fixture()
{
    BackupManifest m;
    // No expected text names the inventory, so this entry shows that filtering leaves it out, even
    // when D1 itself is selected.
    m.inventory.append({ "document/X", 1, "h", BackupManifest::ContentType::document, idText("D1") });
    m.passwordGroups = { { id("G1"), "Work", {}, 0 }, { id("G2"), "Old", {}, 1 } };
    const auto password = [](const QString& name, std::optional<QUuid> group, std::optional<Timestamp> deletedAt) {
        BackupManifest::Password p;
        p.id = id(name);
        p.groupID = group;
        p.deletedAt = deletedAt;
        return p;
    };
    m.passwords = { password("P1", id("G1"), {}), password("P2", id("G1"), trashed), password("P3", {}, {}),
                    password("P4", id("G2"), trashed) };
    m.noteGroups = { { id("NG1"), "A", {}, 0 }, { id("NG2"), "B", {}, 1 } };
    const auto note = [](const QString& name, const QString& group) {
        BackupManifest::Note n;
        n.id = id(name);
        n.groupID = id(group);
        return n;
    };
    // N1 and N2 use the second group and N3 the first, so collecting groups by first use would
    // give NG2,NG1 and fail the expected NG1,NG2.
    m.notes = { note("N1", "NG2"), note("N2", "NG2"), note("N3", "NG1") };
    m.documentGroups = { { id("DG1"), "IDs", {}, 0 } };
    BackupManifest::Document d;
    d.id = id("D1");
    d.groupID = id("DG1");
    m.documents = { d };
    m.photoAlbums = { { id("A1"), "Sea", {}, 0 } };
    BackupManifest::Photo ph1;
    ph1.id = id("PH1");
    BackupManifest::Photo ph2;
    ph2.id = id("PH2");
    ph2.albumID = id("A1");
    m.photos = { ph1, ph2 };
    m.audioGroups = { { idText("AG1"), "Memos", 0, {} }, { idText("AG2"), "Talks", 1, {} } };
    m.recordedAudio = { { idText("R1"), "r", 1, idText("AG1"), {} } };
    // Its group id differs from AG2's only in letter case.
    m.otherAudio = { { idText("O1"), "o", 1, idText("AG2").toLower(), {} } };
    m.deletedRecordedAudio = { { idText("DR1"), "d", 1, idText("AG1"), trashed } };
    // The same item sits in both trash lists, so a search of either one would bring DR1 into the
    // result.
    m.deletedOtherAudio = m.deletedRecordedAudio;
    return m;
}

// Every non-empty list of the manifest with the names of its entries, in order.
QString describe(const BackupManifest& m)
{
    QStringList parts;
    const auto add = [&](const char* list, const auto& entries, auto name) {
        // Empty lists are skipped, so a manifest with nothing left gives an empty string.
        if (entries.isEmpty())
            return;
        QStringList line;
        for (const auto& entry : entries)
            line.append(name(entry));
        parts.append(QString::fromLatin1(list) + u'=' + line.join(u','));
    };
    // Picks the overload by the type of the id: QUuid for most records, text for audio items and
    // groups.
    const auto byID = [](const auto& entry) { return nameOf(entry.id); };
    add("inventory", m.inventory, [](const auto& e) { return e.name; });
    add("passwordGroups", m.passwordGroups, byID);
    add("passwords", m.passwords, byID);
    add("noteGroups", m.noteGroups, byID);
    add("notes", m.notes, byID);
    add("documentGroups", m.documentGroups, byID);
    add("documents", m.documents, byID);
    add("photoAlbums", m.photoAlbums, byID);
    add("photos", m.photos, byID);
    add("audioGroups", m.audioGroups, byID);
    add("recordedAudio", m.recordedAudio, byID);
    add("otherAudio", m.otherAudio, byID);
    add("deletedRecordedAudio", m.deletedRecordedAudio, byID);
    add("deletedOtherAudio", m.deletedOtherAudio, byID);
    return parts.join(u' ');
}

TEST(LinkItemSelectionTest, FilteredKeepsTheSelectedLiveRecordsAndTheirGroups)
{
    const struct
    {
        Kind kind;
        QStringList selected;
        const char* expected;
    } cases[] = {
        // Lower-case ids match; trashed passwords go, and G2 with them, as only a trashed one uses it.
        { Kind::password, { "P1", "P2", "P3", "P4" }, "passwordGroups=G1 passwords=P1,P3" },
        // Groups once each, in their own order, whatever order the selection names the records in.
        { Kind::note, { "N3", "N2", "N1" }, "noteGroups=NG1,NG2 notes=N1,N2,N3" },
        { Kind::document, { "D1" }, "documentGroups=DG1 documents=D1" },
        // A photo without an album stays alone; records of other kinds never come along.
        { Kind::photo, { "PH1", "P1", "N1", "D1", "R1" }, "photos=PH1" },
        // The group of O1 differs by letter case only: O1 stays, its group does not. The trash is
        // not searched.
        { Kind::audio, { "R1", "O1", "DR1" }, "audioGroups=AG1 recordedAudio=R1 otherAudio=O1" },
        { Kind::note, {}, "" },
        { Kind::note, { "P1", "nothing" }, "" },
    };
    const BackupManifest manifest = fixture();
    for (const auto& c : cases) {
        QStringList ids;
        // Listed names become lower-case ids, unlike the upper-case text in the fixture. "nothing"
        // is passed as it stands, an entry that is no UUID at all.
        for (const QString& name : c.selected)
            ids.append(names.contains(name) ? idText(name).toLower() : name);
        // Comparing the whole line also catches extra records, since any unexpected list would add
        // its own part.
        EXPECT_EQ(describe(manifest.filtered({ c.kind, ids })), QString::fromLatin1(c.expected))
            << LinkItemSelection::rawValue(c.kind).toStdString() << " " << c.selected.join(u',').toStdString();
    }
}

TEST(LinkItemSelectionTest, CodedFormAndIdentity)
{
    const LinkItemSelection notes(Kind::note, QList<QUuid> { id("N2"), id("N1") });
    EXPECT_EQ(notes.ids, (QStringList { idText("N2"), idText("N1") }));
    const QByteArray coded = Json::encode(notes.toJson());
    // Compares exact bytes, so the key order, the order of the ids and the lack of spaces are all
    // fixed.
    EXPECT_EQ(coded,
              "{\"kind\":\"note\",\"ids\":[\"" + idText("N2").toLatin1() + "\",\"" + idText("N1").toLatin1() + "\"]}");
    EXPECT_EQ(LinkItemSelection::fromJson(Json::decode(coded)), notes);
    // Keys in any order, unknown ones ignored.
    EXPECT_EQ(LinkItemSelection::fromJson(Json::decode(R"({"x":1,"ids":["a"],"kind":"audio"})")),
              LinkItemSelection(Kind::audio, QStringList { "a" }));

    // Each text is well-formed JSON with a wrong shape: a kind that is miscased, unknown, missing
    // or a number, ids that are missing, null, a string or hold a number, and an array at the top.
    for (const char* refused : { R"({"kind":"Note","ids":[]})", R"({"kind":"folder","ids":[]})", R"({"ids":[]})",
                                 R"({"kind":"note"})", R"({"kind":"note","ids":null})", R"({"kind":"note","ids":"a"})",
                                 R"({"kind":"note","ids":[1]})", R"({"kind":1,"ids":[]})", "[]" }) {
        EXPECT_THROW(LinkItemSelection::fromJson(Json::decode(refused)), Json::JsonError) << refused;
    }

    // The order of the ids counts, for equality and for the hash.
    const LinkItemSelection swapped(Kind::note, QStringList { notes.ids[1], notes.ids[0] });
    EXPECT_NE(notes, swapped);
    EXPECT_NE(notes, LinkItemSelection(Kind::password, notes.ids));
    // The third selection is built anew but equals the first, so the set holds two only if equal
    // selections also hash alike.
    const QSet<LinkItemSelection> set { notes, swapped,
                                        LinkItemSelection(Kind::note, QList<QUuid> { id("N2"), id("N1") }) };
    EXPECT_EQ(set.size(), 2);
}

} // namespace linkselection
} // namespace
