/*
 * Exercises the backup archive format by building archives, spoiling them in chosen ways and
 * checking which error comes out and which entries were handed over first. An archive is a prefix
 * of magic, version, header length and JSON header, followed by records of a sealed name and
 * sealed data. The fixture keeps its files in a temporary directory: written() has the writer make
 * a file and returns its bytes, while read() stores bytes under a second name and turns the
 * reader's exceptions into an Outcome. The later tests use sinks and sources that count, signal or
 * fail.
 */
#include "services/backup/BackupArchive.h"

#include "services/backup/ArchiveArrival.h"
#include "services/backup/BackupCrypto.h"

#include <QFile>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace backup_archive_test {

using Entries = std::vector<std::pair<QString, QByteArray>>;

// Built with Python's own AES-GCM and PBKDF2 from the format's description: salt 0xf0…0xff (its
// Base64 written with "\/" escapes), 10,000 iterations, password "pässwörd", nonces 00…, 01…, 02…,
// 03… in order; entries ("manifest.json", {"a":1}) and ("photo/X.imgenc", empty). The two differ in
// the version and in the associated data only.
const QByteArray goldenV1 = QByteArray::fromHex(
    "524152455655444f5a55564556415a4101000000ad0000007b22666f726d617456657273696f6e223a312c2263726561"
    "7465644174223a3738373339323030302e32352c2261707056657273696f6e223a22312e34222c226b6466416c676f72"
    "6974686d223a2250424b4446322d484d41432d534841323536222c226b6466497465726174696f6e73223a3130303030"
    "2c2273616c74223a2238504879385c2f5431397666342b6672375c2f50332b5c2f773d3d222c22656e747279436f756e"
    "74223a327d29000000000000000000000000000000cde60747d7cd89d30db4e2eb4c4bf76ad917ed0127865bb2b3fb68"
    "6f9f230000000000000001010101010101010101010109f549955a5b5a7c8ce7ee429bcc99f134412221ce56c52a0000"
    "00020202020202020202020202bc83c0dc0110bf00c7074882c76444bbea634f47fc08cff5baf8437710db1c00000000"
    "00000003030303030303030303030332dd90865fa9bf890022ceae79dc5b11");
// AES-GCM lets associated data influence the tag but not the ciphertext, so the sealed bytes match
// those of goldenV1 except for the last 16 of each part. The first length, 0x29 = 41, is a 12-byte
// nonce, the 13 bytes of "manifest.json" and a 16-byte tag.
const QByteArray goldenV2 = QByteArray::fromHex(
    "524152455655444f5a55564556415a4102000000ad0000007b22666f726d617456657273696f6e223a322c2263726561"
    "7465644174223a3738373339323030302e32352c2261707056657273696f6e223a22312e34222c226b6466416c676f72"
    "6974686d223a2250424b4446322d484d41432d534841323536222c226b6466497465726174696f6e73223a3130303030"
    "2c2273616c74223a2238504879385c2f5431397666342b6672375c2f50332b5c2f773d3d222c22656e747279436f756e"
    "74223a327d29000000000000000000000000000000cde60747d7cd89d30db4e2eb4c854a85c2dde25f38c7e4a946279f"
    "63d9230000000000000001010101010101010101010109f549955a5b5ab50ce3645d0c867241495905df49c51a2a0000"
    "00020202020202020202020202bc83c0dc0110bf00c7074882c7641f9e118c748aa1c5ac3a3e949baa383d1c00000000"
    "0000000303030303030303030303036767a78cafd2b021a3e2f96fb96a4641");
// Spelled as UTF-8 bytes, so the value does not depend on how the compiler reads this source file.
// No hex digit may directly follow an escape, or it would be taken as part of it.
const QString goldenPassword = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd");

// Gives the same key for the same fill, so archives written and read in separate calls fit
// together without a password or key derivation.
SymmetricKey testKey(char fill = '\x5a')
{
    return *SymmetricKey::fromBytes(QByteArray(32, fill));
}

// The fraction .25 has an exact binary form, so the time survives the trip through JSON and can be
// compared for equality. The iteration count is the lowest that the preamble test accepts.
BackupArchive::Header header(qint64 entryCount, qint64 version = 2)
{
    BackupArchive::Header header;
    header.formatVersion = version;
    header.createdAt = Timestamp::fromReferenceSeconds(787392000.25);
    header.appVersion = QStringLiteral("test");
    header.kdfIterations = 10000;
    header.salt = QByteArray(32, 's');
    header.entryCount = entryCount;
    return header;
}

// Lowest byte first: 0x01020304 becomes 04 03 02 01. The cast drops all but the low eight bits of
// each shifted value.
void appendUInt32(QByteArray& bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>(value >> shift));
}

void appendUInt64(QByteArray& bytes, quint64 value)
{
    for (int shift = 0; shift < 64; shift += 8)
        bytes.append(static_cast<char>(value >> shift));
}

// Data bound to a sealed part in version 2: the whole prefix, the entry's index in four bytes and
// one byte for the part, 0 for the name and 1 for the data. Changing any of the three makes the
// part fail to open.
QByteArray aad(const QByteArray& prefix, quint32 index, char part)
{
    QByteArray bytes = prefix;
    appendUInt32(bytes, index);
    bytes.append(part);
    return bytes;
}

class ArchiveTest : public ::testing::Test
{
protected:
    QString path(const char* name = "backup.moravelle") const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The provider captures the entries by reference and is only used while the writer runs, so
    // the caller's list outlives it. Its index starts at 0 and selects directly from the list.
    void write(const QString& to, const BackupArchive::Header& h, const Entries& entries, const SymmetricKey& key)
    {
        BackupArchive::write(to, h, key, [&](qint64 index) {
            return BackupArchive::Entry { entries[index].first, BackupArchive::bytesSource(entries[index].second) };
        });
    }

    // Takes the entry count in the header from the list, so the two agree. The file stays at
    // path("written") afterwards, and several tests go back to it for the body offset.
    QByteArray written(const Entries& entries, qint64 version = 2)
    {
        write(path("written"), header(static_cast<qint64>(entries.size()), version), entries, testKey());
        return contents(path("written"));
    }

    static QByteArray contents(const QString& from)
    {
        QFile file(from);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Replaces whatever was at path(). The QFile closes when the function returns, so the bytes
    // are flushed before the caller opens the returned path.
    QString store(const QByteArray& bytes)
    {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path();
    }

    // Every entry the handler saw before the read ended, and how it ended.
    struct Outcome
    {
        Entries seen;
        std::optional<int> archiveError;
        std::optional<int> cryptoError;
        quint32 version = 0;
    };
    // The outcome lives outside the try block, so entries handed over before a failure are kept
    // beside the error. Exceptions of other types pass through and fail the test that called.
    Outcome read(const QByteArray& bytes, const SymmetricKey& key)
    {
        Outcome outcome;
        try {
            BackupArchive::read(store(bytes), key, [&](const QString& name, const QByteArray& data) {
                outcome.seen.emplace_back(name, data);
            });
        } catch (const BackupArchiveError& error) {
            outcome.archiveError = error.code();
            outcome.version = error.version();
        } catch (const BackupCryptoError& error) {
            outcome.cryptoError = error.code();
        }
        return outcome;
    }

    QTemporaryDir m_dir;
};

// The prefix of an archive by hand: magic, version, header length (the real one unless given), header.
QByteArray preamble(quint32 version, const QByteArray& headerBytes, std::optional<quint32> length = std::nullopt)
{
    // The magic takes 16 bytes and the two numbers 4 each, so the header starts at offset 24. A
    // header of 173 bytes, as in the golden archives, puts the first record at 197.
    QByteArray bytes = "RAREVUDOZUVEVAZA";
    appendUInt32(bytes, version);
    appendUInt32(bytes, length.value_or(static_cast<quint32>(headerBytes.size())));
    return bytes + headerBytes;
}

// Starts from a header that the reader accepts and applies the changes by key, so a case names
// only what it spoils. The ordered JSON type keeps the keys in the order given here.
QByteArray headerJson(nlohmann::ordered_json changes = nlohmann::ordered_json::object())
{
    nlohmann::ordered_json header = {
        { "formatVersion", 2 },      { "createdAt", 787392000.25 },
        { "appVersion", "1.4" },     { "kdfAlgorithm", "PBKDF2-HMAC-SHA256" },
        { "kdfIterations", 210000 }, { "salt", QByteArray(32, 's').toBase64().toStdString() },
        { "entryCount", 3 },
    };
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // A null value stands for removal of the key, which means that this helper cannot produce
        // a header with a null in it.
        if (it.value().is_null())
            header.erase(it.key());
        else
            header[it.key()] = it.value();
    }
    return QByteArray::fromStdString(header.dump());
}

TEST_F(ArchiveTest, ThePreambleHoldsEveryBound)
{
    using E = BackupArchiveError;
    // Base64 text for a salt of the given number of raw bytes, because the bounds of 16 and 64
    // apply to the decoded salt and not to its text.
    const auto salt = [](int size) { return QByteArray(size, 's').toBase64().toStdString(); };
    QByteArray padded = headerJson();
    // The text around the spaces takes 9 characters, 7 before and 2 after, so the header comes to
    // exactly 65,536 bytes. One more space at its end is still valid JSON, so that case can only
    // fail on its length.
    padded.insert(1, "\"pad\":\"" + QByteArray(65536 - padded.size() - 9, ' ') + "\",");
    // Bounds come in pairs, the last accepted value and the first refused one. Damage such as
    // missing bytes, bad JSON or a wrong type is expected as corruptArchive, while a well-formed
    // value out of range is implausibleArchive. The version in the error is 0 except where an
    // unsupported one is reported.
    const struct
    {
        const char* what;
        QByteArray bytes;
        std::optional<int> error;
        quint32 version = 0;
    } cases[] = {
        { "plain", preamble(2, headerJson()), std::nullopt },
        { "ten bytes", QByteArray("RAREVUDOZU"), E::corruptArchive },
        { "other magic", QByteArray(16, 'x') + QByteArray(300, '\0'), E::notARarevudozUvevaza },
        { "version 0", preamble(0, headerJson()), E::unsupportedVersion, 0 },
        { "version 3", preamble(3, headerJson()), E::unsupportedVersion, 3 },
        { "version 1", preamble(1, headerJson({ { "formatVersion", 1 } })), std::nullopt },
        { "length 0", preamble(2, headerJson(), 0), E::implausibleArchive },
        { "length 65,536", preamble(2, padded), std::nullopt },
        { "length 65,537", preamble(2, padded + ' '), E::implausibleArchive },
        { "header cut short", preamble(2, headerJson(), 5000), E::corruptArchive },
        { "not JSON", preamble(2, "{\"formatVersion\":"), E::corruptArchive },
        { "nested as deep as the length allows",
          preamble(2, "{\"x\":" + QByteArray(32000, '[') + QByteArray(32000, ']') + ',' + headerJson().mid(1)),
          E::corruptArchive },
        { "missing key", preamble(2, headerJson({ { "appVersion", nullptr } })), E::corruptArchive },
        { "wrong type", preamble(2, headerJson({ { "kdfIterations", "210000" } })), E::corruptArchive },
        { "salt not Base64", preamble(2, headerJson({ { "salt", "***" } })), E::corruptArchive },
        { "header of version 1", preamble(2, headerJson({ { "formatVersion", 1 } })), E::corruptArchive },
        { "other KDF", preamble(2, headerJson({ { "kdfAlgorithm", "PBKDF2-HMAC-SHA1" } })), E::implausibleArchive },
        { "iterations 9,999", preamble(2, headerJson({ { "kdfIterations", 9999 } })), E::implausibleArchive },
        { "iterations 10,000", preamble(2, headerJson({ { "kdfIterations", 10000 } })), std::nullopt },
        { "iterations 10,000,000", preamble(2, headerJson({ { "kdfIterations", 10000000 } })), std::nullopt },
        { "iterations 10,000,001", preamble(2, headerJson({ { "kdfIterations", 10000001 } })), E::implausibleArchive },
        { "salt 15", preamble(2, headerJson({ { "salt", salt(15) } })), E::implausibleArchive },
        { "salt 16", preamble(2, headerJson({ { "salt", salt(16) } })), std::nullopt },
        { "salt 64", preamble(2, headerJson({ { "salt", salt(64) } })), std::nullopt },
        { "salt 65", preamble(2, headerJson({ { "salt", salt(65) } })), E::implausibleArchive },
        { "entries 0", preamble(2, headerJson({ { "entryCount", 0 } })), E::implausibleArchive },
        { "entries 1", preamble(2, headerJson({ { "entryCount", 1 } })), std::nullopt },
        { "entries 1,000,000", preamble(2, headerJson({ { "entryCount", 1000000 } })), std::nullopt },
        { "entries 1,000,001", preamble(2, headerJson({ { "entryCount", 1000001 } })), E::implausibleArchive },
        { "extra keys, any order",
          preamble(
              2,
              R"({"entryCount":3,"x":[1],"kdfIterations":210000,"salt":"c3Nzc3Nzc3Nzc3Nzc3Nzcw==","kdfAlgorithm":"PBKDF2-HMAC-SHA256","appVersion":"1","createdAt":5,"formatVersion":2})"),
          std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const auto read = BackupArchive::readPreamble(store(c.bytes));
            // Reaching this line means that nothing was thrown, so the case must not expect an
            // error. The catch block covers the reverse, since an unexpected error differs from an
            // empty optional.
            EXPECT_FALSE(c.error) << "read";
            // These files end with the header, so the prefix is the whole file. It also shows that
            // the preamble is read without looking for the entries it announces, even a million of
            // them.
            EXPECT_EQ(read.prefix, c.bytes);
            EXPECT_EQ(read.bodyOffset, static_cast<quint64>(c.bytes.size()));
        } catch (const BackupArchiveError& error) {
            EXPECT_EQ(std::optional<int>(error.code()), c.error);
            EXPECT_EQ(error.version(), c.version);
        }
    }
}

TEST_F(ArchiveTest, ReadsTheGoldenArchivesOfBothVersions)
{
    for (const QByteArray& golden : { goldenV1, goldenV2 }) {
        const auto preamble = BackupArchive::readPreamble(store(golden));
        // The salt only comes out right if the "\/" escapes in the JSON are resolved before the
        // Base64 is decoded.
        EXPECT_EQ(preamble.header.salt.toHex(), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        EXPECT_EQ(preamble.header.createdAt.referenceSeconds(), 787392000.25);
        // The key is derived with the salt and iterations found in the file, the way a real reader
        // must do it, since both are needed before any part can be opened.
        const SymmetricKey key = BackupCrypto::deriveKey(goldenPassword, preamble.header.salt,
                                                         static_cast<quint32>(preamble.header.kdfIterations));
        const Outcome outcome = read(golden, key);
        EXPECT_FALSE(outcome.archiveError || outcome.cryptoError);
        EXPECT_EQ(outcome.seen, (Entries { { "manifest.json", "{\"a\":1}" }, { "photo/X.imgenc", "" } }));

        // The handler's own failure ends the read unchanged.
        EXPECT_THROW(BackupArchive::read(store(golden), key,
                                         [](const QString&, const QByteArray&) { throw std::logic_error("handler"); }),
                     std::logic_error);

        // A wrong password shows on the first part, before the handler hears of anything.
        const SymmetricKey wrong = BackupCrypto::deriveKey(QStringLiteral("pässwörx"), preamble.header.salt, 10000);
        const Outcome refused = read(golden, wrong);
        EXPECT_EQ(refused.cryptoError, BackupCryptoError::wrongPassword);
        EXPECT_TRUE(refused.seen.empty());
    }
}

TEST_F(ArchiveTest, WritesTheLayoutOtherReadersExpect)
{
    // The second name has a letter of two UTF-8 bytes, so a length counted in characters instead
    // of bytes would show up here.
    const Entries entries { { "manifest.json", "{}" }, { QString::fromUtf8("audio/\xc3\xa4.audioenc"), "sound" } };
    const QByteArray bytes = written(entries);
    // The literal fixes the key order, the lack of spaces and the number format. The prefix is
    // bound into each part, so the expected text has to match byte for byte for the parts below to
    // open.
    const QByteArray json
        = R"({"formatVersion":2,"createdAt":787392000.25,"appVersion":"test","kdfAlgorithm":"PBKDF2-HMAC-SHA256","kdfIterations":10000,"salt":")"
        + QByteArray(32, 's').toBase64() + R"(","entryCount":2})";
    const QByteArray prefix = preamble(2, json);
    ASSERT_TRUE(bytes.startsWith(prefix));

    // Each record by hand: N, sealed name, D, sealed data, bound to (prefix, index, part).
    qsizetype at = prefix.size();
    // Reads a little-endian number at the cursor and moves past it, starting with the highest
    // byte: 29 00 00 00 gives 41. The cast to quint8 keeps bytes from 0x80 up from being
    // sign-extended into the higher bits.
    const auto number = [&](int size) {
        quint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(bytes[at + i]);
        at += size;
        return value;
    };
    for (quint32 index = 0; index < entries.size(); ++index) {
        const auto n = static_cast<qsizetype>(number(4));
        EXPECT_EQ(BackupPartOpener::open(bytes.sliced(at, n), testKey(), aad(prefix, index, 0)),
                  entries[index].first.toUtf8());
        at += n;
        const auto d = static_cast<qsizetype>(number(8));
        // Sealing adds 28 bytes, a 12-byte nonce and a 16-byte tag, so "{}" takes 30 bytes and
        // "sound" takes 33.
        EXPECT_EQ(d, entries[index].second.size() + 28);
        EXPECT_EQ(BackupPartOpener::open(bytes.sliced(at, d), testKey(), aad(prefix, index, 1)), entries[index].second);
        at += d;
    }
    // The cursor must end exactly at the end of the file, which rules out padding or a trailer
    // after the last record.
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(read(bytes, testKey()).seen, entries);
}

// Offsets of each record of an archive with small entries: [start, end).
std::vector<std::pair<qsizetype, qsizetype>> records(const QByteArray& bytes, qsizetype bodyOffset, int count)
{
    std::vector<std::pair<qsizetype, qsizetype>> result;
    qsizetype at = bodyOffset;
    const auto number = [&](int size) {
        quint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(bytes[at + i]);
        at += size;
        return static_cast<qsizetype>(value);
    };
    for (int i = 0; i < count; ++i) {
        const qsizetype start = at;
        // The right side of += is evaluated first since C++17, so number() has already moved the
        // cursor past the length field when the length is added. For a 13-byte name this advances
        // by 4 + 41 = 45.
        at += number(4);
        at += number(8);
        result.emplace_back(start, at);
    }
    return result;
}

TEST_F(ArchiveTest, VersionTwoRefusesPartsOutOfPlace)
{
    const Entries entries { { "manifest.json", "first" }, { "photo/A.imgenc", "second" } };
    for (const qint64 version : { 1, 2 }) {
        SCOPED_TRACE(version);
        const QByteArray bytes = written(entries, version);
        // Relies on written() having just left its file there. read() stores its input under
        // another name and does not disturb it.
        const qsizetype body = static_cast<qsizetype>(BackupArchive::readPreamble(path("written")).bodyOffset);
        const auto parts = records(bytes, body, 2);
        const QByteArray first = bytes.sliced(parts[0].first, parts[0].second - parts[0].first);
        const QByteArray second = bytes.sliced(parts[1].first, parts[1].second - parts[1].first);

        // The record sealed for index 1 now stands at index 0. Version 2 cannot open its name, and
        // a failure on the very first part looks the same as a wrong key, hence wrongPassword.
        // Version 1 does not bind the position and returns the entries in the new order.
        const Outcome swapped = read(bytes.first(body) + second + first, testKey());
        if (version == 2) {
            EXPECT_EQ(swapped.cryptoError, BackupCryptoError::wrongPassword);
            EXPECT_TRUE(swapped.seen.empty());
        } else {
            EXPECT_EQ(swapped.seen, (Entries { entries[1], entries[0] }));
        }

        // Name and data of one entry exchanged.
        const qsizetype n = 4 + static_cast<quint8>(first[0]);
        // Only the lowest byte of the length was used for n, which is enough while the sealed name
        // is shorter than 256 bytes. Here the name seals to 41 bytes, so n is 45, where the 8-byte
        // data length begins.
        const QByteArray sealedName = first.sliced(4, n - 4);
        const QByteArray sealedData = first.sliced(n + 8);
        QByteArray exchanged;
        // The two length fields differ in width, so they are written anew for their places: the
        // sealed data gets the 4-byte one and the sealed name the 8-byte one. The sealed bytes
        // themselves stay as they were.
        appendUInt32(exchanged, static_cast<quint32>(sealedData.size()));
        exchanged += sealedData;
        appendUInt64(exchanged, static_cast<quint64>(sealedName.size()));
        exchanged += sealedName;
        const Outcome crossed = read(bytes.first(body) + exchanged + second, testKey());
        if (version == 2)
            EXPECT_EQ(crossed.cryptoError, BackupCryptoError::wrongPassword);
        else
            EXPECT_EQ(crossed.seen.at(0), (std::pair<QString, QByteArray>("first", "manifest.json")));

        // An entry copied in from another archive under the same key.
        BackupArchive::Header other = header(2, version);
        // A different app version is enough to change the prefix, and with it the associated data
        // of each version 2 part, though key, entries and positions are the same.
        other.appVersion = QStringLiteral("other");
        write(path("other"), other, entries, testKey());
        const QByteArray foreign = contents(path("other"));
        // The other header has a different length, so its body offset is worked out from the end.
        // Both bodies are equally long because they hold the same entries and sealing adds a fixed
        // 28 bytes.
        const auto foreignParts = records(foreign, foreign.size() - (bytes.size() - body), 2);
        const QByteArray copied = bytes.first(body) + first
            + foreign.sliced(foreignParts[1].first, foreignParts[1].second - foreignParts[1].first);
        const Outcome mixed = read(copied, testKey());
        // Entry 0 opened, so the password was right: the stranger is damage.
        if (version == 2)
            EXPECT_EQ(mixed.archiveError, BackupArchiveError::corruptArchive);
        else
            EXPECT_EQ(mixed.seen, entries);
    }
}

TEST_F(ArchiveTest, TheEntriesHoldEveryBound)
{
    using E = BackupArchiveError;
    const Entries entries { { "manifest.json", "first" }, { "photo/A.imgenc", "second" } };
    const QByteArray bytes = written(entries);
    const qsizetype body = static_cast<qsizetype>(BackupArchive::readPreamble(path("written")).bodyOffset);
    // Returns a copy with one little-endian field overwritten, leaving the shared archive as it
    // was for the next case.
    const auto withUInt = [&](qsizetype offset, quint64 value, int size) {
        QByteArray changed = bytes;
        for (int i = 0; i < size; ++i)
            changed[offset + i] = static_cast<char>(value >> (8 * i));
        return changed;
    };
    // Offset of the first entry's data length, found by stepping over the 4-byte name length and
    // the sealed name. One byte of that length suffices, as the name seals to 41 bytes.
    const qsizetype firstD = body + 4 + static_cast<quint8>(bytes[body]);
    // The count of entries seen matters as much as the error. A cut in the second record still
    // delivers the first entry, and a trailing byte is noticed only after both were delivered, so
    // a handler must not treat the data as final until the read returns. The huge length of 2^62
    // must be refused by comparison with the file size, not by trying to read it.
    const struct
    {
        const char* what;
        QByteArray bytes;
        std::optional<int> error;
        std::optional<int> crypto;
        size_t seen;
    } cases[] = {
        { "sealed name 8,193", withUInt(body, 8193, 4), E::implausibleArchive, std::nullopt, 0 },
        { "data beyond the end", withUInt(firstD, quint64(1) << 62, 8), E::corruptArchive, std::nullopt, 0 },
        { "data one beyond the end", withUInt(firstD, bytes.size() - firstD - 8 + 1, 8), E::corruptArchive,
          std::nullopt, 0 },
        { "cut in the last record", bytes.chopped(1), E::corruptArchive, std::nullopt, 1 },
        { "cut after the first record", bytes.first(records(bytes, body, 2)[1].first), E::corruptArchive, std::nullopt,
          1 },
        { "a trailing byte", bytes + '\0', E::trailingData, std::nullopt, 2 },
        // After its name opened: damage.
        { "sealed data shorter than a tag", withUInt(firstD, 27, 8), E::corruptArchive, std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = read(c.bytes, testKey());
        EXPECT_EQ(outcome.archiveError, c.error);
        EXPECT_EQ(outcome.cryptoError, c.crypto);
        EXPECT_EQ(outcome.seen.size(), c.seen);
    }

    // A name that opens but is not UTF-8.
    const QByteArray prefix = bytes.first(body);
    // The bytes 0xff and 0xfe occur nowhere in UTF-8. They are sealed with the right key and
    // associated data, so the name opens and the error can only come from decoding it.
    const QByteArray sealedName = BackupCrypto::seal("\xff\xfe", testKey(), aad(prefix, 0, 0));
    const QByteArray sealedData = BackupCrypto::seal("data", testKey(), aad(prefix, 0, 1));
    QByteArray record;
    appendUInt32(record, static_cast<quint32>(sealedName.size()));
    record += sealedName;
    appendUInt64(record, static_cast<quint64>(sealedData.size()));
    record += sealedData;
    const QByteArray second = bytes.sliced(records(bytes, body, 2)[1].first);
    EXPECT_EQ(read(prefix + record + second, testKey()).archiveError, E::corruptArchive);

    // A sealed name of exactly 8,192 bytes is read; the writer will not make a longer one.
    const Entries longest { { QString(8192 - 28, 'n'), "x" } };
    // 8,164 letters and the 28 bytes of sealing make exactly 8,192. One letter more, as in the
    // next check, makes 8,193.
    EXPECT_EQ(read(written(longest), testKey()).seen, longest);
    EXPECT_THROW(written({ { QString(8192 - 27, 'n'), "x" } }), BackupArchiveError);
    // The previous call left a complete archive under this name, so the failed write has to remove
    // it as well as its own output.
    EXPECT_FALSE(QFile::exists(path("written")));
}

TEST_F(ArchiveTest, ADamagedByteAnywhereIsAClearErrorAndReleasesNothingDamaged)
{
    const Entries entries { { "manifest.json", "{\"items\":[]}" }, { "photo/A.imgenc", "photo bytes" } };
    const QByteArray bytes = written(entries);
    // Walks through prefix and records alike. Some changes leave a header that still parses, such
    // as "test" turning into "dest" when 0x74 becomes 0x64. Those are caught because the prefix is
    // part of the associated data, so the first part no longer opens.
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        SCOPED_TRACE(at);
        QByteArray damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        Entries seen;
        try {
            BackupArchive::read(store(damaged), testKey(),
                                [&](const QString& name, const QByteArray& data) { seen.emplace_back(name, data); });
            ADD_FAILURE() << "read";
        } catch (const Error&) {
        }
        // Entries ahead of the damage may already have been handed over. They must be the real
        // ones, in their order.
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], entries[i]);
    }
}

// Counts what the reader hands over, and whether it was accepted.
struct CountingSink : BackupArchive::EntrySink
{
    void begin(const QString&, quint64 size) override { declared += size; }
    // Bytes only count as pending here, because they arrive before the tag over the whole entry
    // has been checked. accept() moves them to the accepted total and discard() drops them.
    void append(QByteArrayView plaintext) override
    {
        ++chunks;
        pending += plaintext.size();
    }
    void accept() override
    {
        accepted += pending;
        pending = 0;
    }
    void discard() noexcept override
    {
        ++discarded;
        pending = 0;
    }
    quint64 declared = 0;
    qint64 pending = 0, accepted = 0;
    int chunks = 0, discarded = 0;
};

// A source that gives its bytes in small pieces, and can fail or fall short on the way.
struct PatternSource : BackupArchive::EntrySource
{
    // The size is what the source claims and delivered is what it really gives. Setting them apart
    // makes a source that falls short or runs over.
    PatternSource(quint64 size, quint64 delivered, bool fails = false)
        : m_size(size)
        , m_left(delivered)
        , m_fails(fails)
    {
    }
    quint64 size() const override { return m_size; }
    qsizetype read(char* buffer, qsizetype capacity) override
    {
        // Fails once less than half is left. With 300,000 bytes and a buffer of at least 100,000,
        // two reads succeed and the third, with 100,000 left, throws, so the writer has output to
        // clear away.
        if (m_fails && m_left < m_size / 2)
            throw std::runtime_error("disk gone");
        // Returns at most 100,000 bytes even if the buffer has room for more, so the writer has to
        // cope with short reads. At the end the count is 0.
        const auto count = static_cast<qsizetype>(std::min<quint64>({ m_left, quint64(capacity), 100000 }));
        // The fill depends on how much is left, so successive pieces differ: with 300,000 left it
        // is 96, with 200,000 left it is 64.
        std::fill_n(buffer, count, static_cast<char>(m_left & 0x7f));
        m_left -= static_cast<quint64>(count);
        return count;
    }
    quint64 m_size, m_left;
    bool m_fails;
};

TEST_F(ArchiveTest, StreamsLargeEntriesAndAcceptsOnlyAfterTheTag)
{
    // 3,145,745 bytes, large enough to need several chunks and not a multiple of a power of two,
    // so the last chunk is a partial one.
    const quint64 size = 3 * (1 << 20) + 17;
    BackupArchive::write(path(), header(1), testKey(), [&](qint64) {
        return BackupArchive::Entry { QStringLiteral("audio/A.audioenc"), std::make_unique<PatternSource>(size, size) };
    });
    CountingSink sink;
    BackupArchive::read(path(), testKey(), sink);
    EXPECT_EQ(sink.declared, size);
    EXPECT_EQ(sink.accepted, static_cast<qint64>(size));
    EXPECT_GT(sink.chunks, 1);

    QByteArray damaged = contents(path());
    // The last byte of the file belongs to the tag of the only entry. All of the plaintext has
    // been handed over by the time it is checked, so the sink must see a discard and no accept.
    damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 1);
    CountingSink refused;
    EXPECT_THROW(BackupArchive::read(store(damaged), testKey(), refused), BackupArchiveError);
    EXPECT_EQ(refused.accepted, 0);
    EXPECT_EQ(refused.discarded, 1);
}

// Tells when the reader has accepted every entry, so that a test can act after the last byte.
struct SignallingSink : CountingSink
{
    explicit SignallingSink(int entries)
        : m_entries(entries)
    {
    }
    void accept() override
    {
        // The totals are updated before the promise is set, so a thread that wakes up on it finds
        // them complete.
        CountingSink::accept();
        // The comparison is for equality, so the promise is set once. Setting it a second time
        // would throw.
        if (++m_accepted == m_entries)
            allAccepted.set_value();
    }
    std::promise<void> allAccepted;

private:
    int m_entries;
    int m_accepted = 0;
};

TEST_F(ArchiveTest, ReadsAnArchiveWhileItArrivesAndUsesNothingOfOneThatNeverEnds)
{
    const quint64 large = 3 * (1 << 20) + 17;
    BackupArchive::write(path("whole"), header(2), testKey(), [&](qint64 index) {
        if (index == 0)
            return BackupArchive::Entry { QStringLiteral("manifest.json"), BackupArchive::bytesSource("{}") };
        return BackupArchive::Entry { QStringLiteral("blobs/A.bin"), std::make_unique<PatternSource>(large, large) };
    });
    const QByteArray whole = contents(path("whole"));
    enum class End
    {
        complete,
        abandonedHalfway,
        abandonedAfterItsLastByte,
    };
    for (const End end : { End::complete, End::abandonedHalfway, End::abandonedAfterItsLastByte }) {
        SCOPED_TRACE(static_cast<int>(end));
        // Unbuffered, so that each write has reached the file before the reader is told of it.
        // With buffering the reader could look for announced bytes that are still in memory here.
        QFile file(path("arriving"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        ArchiveArrival arrival(static_cast<quint64>(whole.size()));
        SignallingSink sink(2);
        // An exception that leaves a thread's function ends the process, so the reader thread
        // stores it here and the test looks at it after the join.
        std::exception_ptr failure;
        std::thread reader([&] {
            try {
                BackupArchive::read(path("arriving"), testKey(), sink, &arrival);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // Halfway falls inside the large entry, as the manifest and the header take up only a
        // small part of the file.
        const qsizetype stop = end == End::abandonedHalfway ? whole.size() / 2 : whole.size();
        for (qsizetype at = 0; at < stop; at += 65536) {
            ASSERT_EQ(file.write(whole.mid(at, std::min<qsizetype>(65536, stop - at))),
                      std::min<qsizetype>(65536, stop - at));
            // Passes the running total and not the size of the piece, capped at the stop for the
            // last, shorter piece. It has to follow the write, since the reader may use the bytes
            // as soon as it is told.
            arrival.arrived(static_cast<quint64>(std::min(at + 65536, stop)));
        }
        if (end == End::complete) {
            arrival.complete();
        } else {
            // After every entry was read and accepted, the reader still waits for the end.
            if (end == End::abandonedAfterItsLastByte)
                sink.allAccepted.get_future().wait();
            arrival.abandon();
        }
        // Both the stored exception and the sink's counters are written by the reader thread, so
        // they may be read only after this join.
        reader.join();
        if (end == End::complete) {
            EXPECT_EQ(failure, nullptr);
            EXPECT_EQ(sink.accepted, static_cast<qint64>(large + 2));
        } else {
            ASSERT_NE(failure, nullptr);
            EXPECT_THROW(std::rethrow_exception(failure), BackupArchiveError);
        }
        // Of the entry that was cut, nothing counts.
        if (end == End::abandonedHalfway) {
            // Either 0 or 2, as the two bytes of the manifest may or may not have been accepted
            // before the arrival was abandoned.
            EXPECT_LE(sink.accepted, 2);
        }
    }
}

TEST_F(ArchiveTest, AFailedWriteLeavesNoFile)
{
    // Builds a provider that throws at one index, or at none when given -1, since indexes start at
    // 0. It holds a function and not a source because each entry needs a fresh source of its own.
    // The captures are copies, so the provider outlives this call.
    const auto provider = [](int failAt, std::function<std::unique_ptr<BackupArchive::EntrySource>()> source) {
        return [=](qint64 index) {
            if (index == failAt)
                throw std::runtime_error("provider failed");
            return BackupArchive::Entry { QStringLiteral("entry %1").arg(index), source() };
        };
    };
    const struct
    {
        const char* what;
        BackupArchive::EntryProvider provider;
    } cases[] = {
        { "provider fails at entry 5", provider(5, [] { return BackupArchive::bytesSource("data"); }) },
        { "source fails midway", provider(-1, [] { return std::make_unique<PatternSource>(300000, 300000, true); }) },
        { "source falls short", provider(-1, [] { return std::make_unique<PatternSource>(300000, 299999); }) },
        { "source runs over", provider(-1, [] { return std::make_unique<PatternSource>(10, 11); }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a file at the target first, so the check below shows that a failed write removes
        // what was there and does not merely avoid creating something new.
        store("an older file in the way");
        // The cases fail with different exception types, some thrown by the test's own provider
        // and source, so only the fact of a throw is checked here.
        EXPECT_ANY_THROW(BackupArchive::write(path(), header(8), testKey(), c.provider));
        EXPECT_FALSE(QFile::exists(path()));
    }

    // A header that no reader would take is refused before any file exists.
    BackupArchive::Header unreadable = header(1);
    // Below the minimum of 10,000 iterations that the reader enforces, so the writer must apply
    // the same bounds as the reader.
    unreadable.kdfIterations = 1000;
    // The provider holds an empty function, and calling it would throw std::bad_function_call.
    // Getting a BackupArchiveError therefore shows that the header is checked before any entry is
    // asked for.
    EXPECT_THROW(BackupArchive::write(path(), unreadable, testKey(), provider(-1, {})), BackupArchiveError);
    EXPECT_FALSE(QFile::exists(path()));
}

} // namespace backup_archive_test
