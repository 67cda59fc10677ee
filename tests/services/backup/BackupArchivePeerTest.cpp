/*
 * Writes archives with one program and reads them with the other, in both format versions, and
 * checks that the two agree on the contents and on the name of each failure. Our side calls
 * BackupArchive in this process. The peer is a Python script run as a child process for each read
 * or write; it gets its password and entries through files in the fixture's temporary folder and
 * answers by exit code, standard output and standard error. The last test gives both sides the
 * same damaged or rearranged archives and expects one verdict.
 */
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

// Our container against an independent reader and writer of it (tests/services/backup/peer), written
// from the format's description alone: a self round trip cannot show a misread format, this can.
namespace backup_archive_peer_test {

struct Entry
{
    QString name;
    QByteArray data;
};
using Entries = std::vector<Entry>;

// The shifted index changes the bytes from one block of 512 to the next, where the product alone
// would repeat every 256 bytes. With seed 'a' (97), byte 0 is 97 and byte 512 is 97 ^ 1 = 96,
// since 512 * 131 is a multiple of 256. Neighbouring blocks that change places therefore show up
// in the comparison.
QByteArray pattern(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

// An empty entry, a name beyond ASCII, a few small ones, and large ones that cross any chunking.
const Entries& table()
{
    // The order counts: the hostile cases take the first three, so 0, 1 and 2 in their swap
    // options mean manifest.json, document/EMPTY and the photo.
    static const Entries entries = {
        { QStringLiteral("manifest.json"), QByteArray(R"({"inventory":[]})") },
        { QStringLiteral("document/EMPTY"), QByteArray() },
        { QString::fromUtf8("photo/P\xc3\xa4ss-\xe5\x90\x8d\xe5\x89\x8d-\xf0\x9f\x93\xb7"), pattern(1, 'a') },
        { QStringLiteral("thumbnail/A"), pattern(27, 'b') },
        { QStringLiteral("thumbnail/B"), pattern(28, 'c') },
        { QStringLiteral("audio/BIG"), pattern(3 * 1024 * 1024 + 17, 'd') },
        // A power of two: where a chunked reader's last chunk ends exactly at the entry's end.
        { QStringLiteral("audio/EVEN"), pattern(2 * 1024 * 1024, 'e') },
    };
    return entries;
}

// Not ASCII, so that both sides must take the same UTF-8 bytes.
const QString password = QString::fromUtf8("k\xc3\xb6rsb\xc3\xa4r-sylt \xf0\x9f\x94\x91");
const QString wrongPassword = QStringLiteral("korsbar-sylt-2");
constexpr qint64 iterations = BackupArchive::minIterations;

// The failure names both sides use, so that a disagreement reads plainly in the output.
QString failureName(const std::exception& error)
{
    // Both name tables are indexed by the error's code, so they must stand in the order of the
    // enumerators, and a new code needs a name here before a test can meet it.
    if (const auto* archive = dynamic_cast<const BackupArchiveError*>(&error)) {
        static const char* const names[]
            = { "unsupportedVersion", "notARarevudozUvevaza", "corruptArchive", "implausibleArchive", "trailingData" };
        return QString::fromLatin1(names[archive->code()]);
    }
    if (const auto* crypto = dynamic_cast<const BackupCryptoError*>(&error)) {
        static const char* const names[] = { "passwordTooShort", "keyDerivationFailed", "sealFailed", "wrongPassword" };
        return QString::fromLatin1(names[crypto->code()]);
    }
    return QStringLiteral("other: ") + QString::fromUtf8(error.what());
}

// The header is read before anything is authenticated, so anyone can shape it. `extra` goes in
// front of the seven keys; the one entry is empty, so a header that reads fails as wrongPassword.
QByteArray headerOnlyArchive(const QByteArray& extra)
{
    const QByteArray header = "{" + extra
        + R"("formatVersion":2,"createdAt":1.5,"appVersion":"1","kdfAlgorithm":"PBKDF2-HMAC-SHA256",)"
          R"("kdfIterations":10000,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","entryCount":1})";
    QByteArray bytes = BackupArchive::magic();
    // Both numbers go out lowest byte first: 2 becomes 02 00 00 00, and a header of 300 bytes
    // would give 2C 01 00 00. The length is taken from the finished header, so `extra` is counted
    // in it.
    for (const quint32 value : { 2u, static_cast<quint32>(header.size()) })
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(static_cast<char>(value >> shift));
    return bytes + header + QByteArray(4 + 8, '\0');
}

class BackupArchivePeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // CI installs python3 and its cryptography module: a missing one is a broken install, not a skip.
        m_python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        ASSERT_FALSE(m_python.isEmpty()) << "python3 is not on PATH";
    }

    void TearDown() override
    {
        for (const QString& file : m_passwordFiles)
            QFile::remove(file);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Owner-only from the moment it exists; removed when the test ends.
    QString passwordFile(const QString& text)
    {
        // The number of files so far makes each name new, as NewOnly requires: it refuses to open
        // a file that exists.
        const QString file = path(QStringLiteral("password-%1").arg(m_passwordFiles.size()));
        QFile out(file);
        EXPECT_TRUE(
            out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        out.write(text.toUtf8());
        m_passwordFiles.append(file);
        return file;
    }

    struct Run
    {
        // -1 stands for a peer that crashed or never ran, which passes neither for success (0) nor
        // for a refusal (1).
        int exitCode = -1;
        QByteArray out;
        QString error;
    };
    Run peer(const QStringList& arguments)
    {
        QProcess process;
        process.start(m_python, QStringList { QStringLiteral(MORAVELLE_BACKUP_PEER) } + arguments);
        // Waits without a time limit; the result is false when the peer could not be started.
        // QProcess collects both outputs while it waits, so a long report can't fill a pipe and
        // block the child.
        EXPECT_TRUE(process.waitForFinished(-1)) << qPrintable(process.errorString());
        Run run { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError()).trimmed() };
        return run;
    }

    struct PeerEntry
    {
        QString name;
        qint64 size = -1;
        QByteArray sha256; // hex
    };
    struct PeerRead
    {
        std::optional<QString> failure; // the peer's one word
        quint32 version = 0;
        qint64 iterations = 0;
        std::vector<PeerEntry> entries;
    };
    // A read that succeeds exits with 0 and prints a JSON report; a refused one exits with 1,
    // prints nothing there and puts one word on standard error. That word is compared with the
    // same expected name as failureName(), so the script and that function must use the same
    // words.
    PeerRead peerRead(const QString& archive, const QString& withPassword)
    {
        const Run run
            = peer({ QStringLiteral("read"), archive, QStringLiteral("--password-file"), passwordFile(withPassword) });
        PeerRead result;
        if (run.exitCode != 0) {
            EXPECT_EQ(run.exitCode, 1) << qPrintable(run.error);
            EXPECT_TRUE(run.out.isEmpty()) << "a failing read printed " << run.out.constData();
            result.failure = run.error;
            return result;
        }
        QJsonParseError parseError;
        const QJsonObject report = QJsonDocument::fromJson(run.out, &parseError).object();
        EXPECT_EQ(parseError.error, QJsonParseError::NoError) << run.out.constData();
        result.version = static_cast<quint32>(report.value(QStringLiteral("version")).toInteger());
        result.iterations = report.value(QStringLiteral("iterations")).toInteger();
        for (const QJsonValue& value : report.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject entry = value.toObject();
            result.entries.push_back({ entry.value(QStringLiteral("name")).toString(),
                                       entry.value(QStringLiteral("size")).toInteger(-1),
                                       entry.value(QStringLiteral("sha256")).toString().toLatin1() });
        }
        return result;
    }

    // The peer writes `entries` through files of their own; `extra` adds its hostile options.
    void peerWrite(const QString& archive, quint32 version, const Entries& entries, const QStringList& extra = {})
    {
        QStringList arguments { QStringLiteral("write"), archive, QStringLiteral("--password-file"),
                                passwordFile(password), QStringLiteral("--version"), QString::number(version),
                                QStringLiteral("--iterations"), QString::number(iterations),
                                // Its Base64 holds "/", which the peer writes escaped as the phone does.
                                QStringLiteral("--salt-hex"), QString::fromLatin1(QByteArray(32, '\xff').toHex()) };
        // The file names depend on the index alone, so a second call in one test writes over the
        // first one's sources. That is harmless, as the peer has ended by then.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const QString source = path(QStringLiteral("entry-%1").arg(i));
            QFile out(source);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(entries[i].data);
            arguments << QStringLiteral("--entry") << entries[i].name + QLatin1Char('=') + source;
        }
        const Run run = peer(arguments + extra);
        // A fatal failure in a helper ends only the helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    }

    static void ourWrite(const QString& archive, qint64 version, const Entries& entries)
    {
        BackupArchive::Header header;
        header.formatVersion = version;
        header.createdAt = Timestamp::fromReferenceSeconds(787392000.25);
        // One hostile case looks for "test" in the header and changes it, so this value and that
        // case belong together.
        header.appVersion = QStringLiteral("test");
        header.kdfIterations = iterations;
        // A fresh salt for each archive. It has to be set before the key is derived, because the
        // reader takes it from the header to derive the same key.
        header.salt = BackupCrypto::randomBytes();
        header.entryCount = static_cast<qint64>(entries.size());
        const SymmetricKey key = BackupCrypto::deriveKey(password, header.salt, iterations);
        // write() asks for entries by index, so entryCount has to be the size of the list this
        // callback indexes.
        BackupArchive::write(archive, header, key, [&](qint64 index) {
            return BackupArchive::Entry { entries[index].name, BackupArchive::bytesSource(entries[index].data) };
        });
    }

    struct OurRead
    {
        std::optional<QString> failure;
        Entries entries;
    };
    // The preamble is read first, for the salt and the iteration count the key depends on; only
    // then can the entries be opened. An exception ends the read but keeps the entries handed over
    // before it, so a test can tell whether the handler ran at all.
    static OurRead ourRead(const QString& archive, const QString& withPassword)
    {
        OurRead result;
        try {
            const BackupArchive::Preamble preamble = BackupArchive::readPreamble(archive);
            const SymmetricKey key = BackupCrypto::deriveKey(withPassword, preamble.header.salt,
                                                             static_cast<quint32>(preamble.header.kdfIterations));
            BackupArchive::read(archive, key, [&](const QString& name, const QByteArray& data) {
                result.entries.push_back({ name, data });
            });
        } catch (const std::exception& error) {
            result.failure = failureName(error);
        }
        return result;
    }

    static QByteArray sha256Hex(const QByteArray& data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    }

    QTemporaryDir m_dir;
    QString m_python;
    QStringList m_passwordFiles;
};

TEST_F(BackupArchivePeerTest, ThePeerReadsWhatWeWriteInBothVersions)
{
    for (const qint64 version : { 1, 2 }) {
        SCOPED_TRACE(version);
        const QString archive = path(QStringLiteral("ours-v%1.moravelle").arg(version));
        ourWrite(archive, version, table());

        const PeerRead read = peerRead(archive, password);
        ASSERT_FALSE(read.failure) << qPrintable(*read.failure);
        EXPECT_EQ(read.version, version);
        EXPECT_EQ(read.iterations, iterations);
        ASSERT_EQ(read.entries.size(), table().size());
        for (std::size_t i = 0; i < table().size(); ++i) {
            SCOPED_TRACE(qPrintable(table()[i].name));
            EXPECT_EQ(read.entries[i].name, table()[i].name);
            EXPECT_EQ(read.entries[i].size, table()[i].data.size());
            EXPECT_EQ(read.entries[i].sha256, sha256Hex(table()[i].data));
        }

        EXPECT_EQ(peerRead(archive, wrongPassword).failure, QStringLiteral("wrongPassword"));
    }
}

TEST_F(BackupArchivePeerTest, WeReadWhatThePeerWritesInBothVersions)
{
    for (const quint32 version : { 1u, 2u }) {
        SCOPED_TRACE(version);
        const QString archive = path(QStringLiteral("peer-v%1.moravelle").arg(version));
        ASSERT_NO_FATAL_FAILURE(peerWrite(archive, version, table()));

        const BackupArchive::Preamble preamble = BackupArchive::readPreamble(archive);
        EXPECT_EQ(preamble.version, version);
        EXPECT_EQ(preamble.header.kdfIterations, iterations);
        // The bytes given to the peer as --salt-hex. Their Base64 is 42 slashes and "8=", so this
        // also shows that our JSON reading undoes the escaped slashes.
        EXPECT_EQ(preamble.header.salt, QByteArray(32, '\xff'));

        const OurRead read = ourRead(archive, password);
        ASSERT_FALSE(read.failure) << qPrintable(*read.failure);
        ASSERT_EQ(read.entries.size(), table().size());
        for (std::size_t i = 0; i < table().size(); ++i) {
            SCOPED_TRACE(qPrintable(table()[i].name));
            EXPECT_EQ(read.entries[i].name, table()[i].name);
            // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both arrays when they
            // differ, and some hold megabytes.
            EXPECT_TRUE(read.entries[i].data == table()[i].data);
        }

        const OurRead wrong = ourRead(archive, wrongPassword);
        EXPECT_EQ(wrong.failure, QStringLiteral("wrongPassword"));
        EXPECT_TRUE(wrong.entries.empty()) << "the handler ran before entry 0 was refused";
    }
}

// Damaged or rearranged archives both sides must judge alike.
TEST_F(BackupArchivePeerTest, BothSidesAgreeOnHostileArchives)
{
    const Entries three(table().begin(), table().begin() + 3);
    const auto damaged = [](const QString& archive, const std::function<void(QByteArray&)>& change) {
        QFile file(archive);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        change(bytes);
        // Shrinking the file to nothing also moves the position, which readAll() left at the old
        // end, back to 0, so the changed bytes go in from the start.
        EXPECT_TRUE(file.resize(0));
        file.write(bytes);
    };
    const auto stored = [](const QString& archive, const QByteArray& bytes) {
        QFile file(archive);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const struct
    {
        const char* what;
        std::function<void(const QString&)> make;
        std::optional<QString> failure;
        std::vector<int> order; // of `three`, when the archive reads
    } cases[] = {
        // Entry 0 opened with the password: what fails after it is damage.
        { "version 2, entries 1 and 2 swapped",
          [&](const QString& a) {
              // Version 2 ties an entry to its place in the archive, so entry 2 doesn't open in
              // place 1.
              peerWrite(a, 2, three, { QStringLiteral("--swap-entries"), QStringLiteral("1,2") });
          },
          QStringLiteral("corruptArchive"),
          {} },
        { "version 2, entries 0 and 1 swapped",
          [&](const QString& a) {
              // Now the entry in place 0 is the one that doesn't open, and there a moved entry
              // can't be told from a wrong password.
              peerWrite(a, 2, three, { QStringLiteral("--swap-entries"), QStringLiteral("0,1") });
          },
          QStringLiteral("wrongPassword"),
          {} },
        { "version 1, entries 1 and 2 swapped",
          [&](const QString& a) {
              // Version 1 has no such tie: the same swap reads without an error, and the entries
              // come in the stored order 0, 2, 1.
              peerWrite(a, 1, three, { QStringLiteral("--swap-entries"), QStringLiteral("1,2") });
          },
          std::nullopt,
          { 0, 2, 1 } },
        { "one byte after the last entry",
          [&](const QString& a) {
              ourWrite(a, 2, three);
              damaged(a, [](QByteArray& b) { b.append('\0'); });
          },
          QStringLiteral("trailingData"),
          {} },
        { "the last byte missing",
          [&](const QString& a) {
              ourWrite(a, 2, three);
              damaged(a, [](QByteArray& b) { b.chop(1); });
          },
          QStringLiteral("corruptArchive"),
          {} },
        { "one header byte changed in version 2",
          [&](const QString& a) {
              ourWrite(a, 2, three);
              // The new text has the same length and is still valid JSON, so the header reads and
              // gives the same salt. Version 2 ties the entries to the header's bytes, so the
              // change shows only when entry 0 is opened, and then looks like a wrong password.
              damaged(a, [](QByteArray& b) { b.replace(b.indexOf("\"test\""), 6, "\"tesu\""); });
          },
          QStringLiteral("wrongPassword"),
          {} },
        { "a header nesting far too deep",
          [&](const QString& a) {
              // The arrays are closed properly, so depth alone is the reason to refuse. Both
              // readers must give up with an ordinary error and not run out of stack.
              stored(a, headerOnlyArchive(R"("extra":)" + QByteArray(20000, '[') + QByteArray(20000, ']') + ","));
          },
          QStringLiteral("corruptArchive"),
          {} },
        { "a header string that is no text",
          [&](const QString& a) { stored(a, headerOnlyArchive(R"("extra":"\ud800",)")); },
          QStringLiteral("corruptArchive"),
          {} },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = path(QStringLiteral("hostile-%1.moravelle").arg(number++));
        ASSERT_NO_FATAL_FAILURE(c.make(archive));

        const PeerRead theirs = peerRead(archive, password);
        const OurRead ours = ourRead(archive, password);
        EXPECT_EQ(theirs.failure, c.failure);
        EXPECT_EQ(ours.failure, c.failure);
        // A refused archive has no order to compare. `ours` may still hold entries read before the
        // damage, such as entry 0 when 1 and 2 are swapped.
        if (c.failure)
            continue;
        ASSERT_EQ(theirs.entries.size(), c.order.size());
        ASSERT_EQ(ours.entries.size(), c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(theirs.entries[i].name, three[c.order[i]].name);
            EXPECT_EQ(ours.entries[i].name, three[c.order[i]].name);
            EXPECT_TRUE(ours.entries[i].data == three[c.order[i]].data);
        }
    }
}

} // namespace backup_archive_peer_test
