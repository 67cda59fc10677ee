// The AutoFill plug-in reads the credential snapshot and the website overrides that the
// application seals into the shared folder; the text inside is what this target varies.
#include "FuzzSupport.h"
#include "common/JsonWriter.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/SealedJsonFile.h"

#include <QDir>

namespace {

void checkSnapshot(AutoFillSharedStore& store, const QString& path, const QByteArray& text)
{
    fuzzWriteFile(path, AesGcm::seal(text, fuzzKey()));
    AutoFillSharedStore::Snapshot snapshot;
    try {
        snapshot = AutoFillSharedStore::Snapshot::fromJson(*SealedJsonFile::read(path, fuzzKey()));
    } catch (const Json::JsonError&) {
        return;
    }

    // The tree and the writer give the same text, and the snapshot reads back from either.
    const Json::Value tree = snapshot.toJson();
    const QByteArray encoded = Json::encode(tree);
    JsonWriter writer(snapshot.expectedJsonSize(), 0, 0);
    snapshot.write(writer);
    const std::span<char> written = writer.framed();
    FUZZ_CHECK(QByteArrayView(written.data(), qsizetype(written.size())) == encoded);
    FUZZ_CHECK(AutoFillSharedStore::Snapshot::fromJson(Json::decode(encoded)) == snapshot);

    store.writeSnapshot(snapshot, AutoFillSharedStore::snapshotFileName, fuzzKey());
    const auto stored
        = SealedJsonFile::read(store.directory() + u'/' + AutoFillSharedStore::snapshotFileName, fuzzKey());
    FUZZ_CHECK(stored && AutoFillSharedStore::Snapshot::fromJson(*stored) == snapshot);
}

void checkDomains(AutoFillSharedStore& store, const QByteArray& text)
{
    fuzzWriteFile(store.directory() + u'/' + AutoFillSharedStore::domainsFileName, AesGcm::seal(text, fuzzKey()));
    QMap<QString, QString> domains;
    try {
        domains = store.readDomains(fuzzKey());
    } catch (const Json::JsonError&) {
        return;
    }
    store.writeDomains(domains, AutoFillSharedStore::domainsFileName, fuzzKey());
    FUZZ_CHECK(store.readDomains(fuzzKey()) == domains);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text = fuzzBytes(data, size);
    static AutoFillSharedStore store;
    QDir().mkpath(store.directory());
    checkSnapshot(store, fuzzHome() + QStringLiteral("/credentials.enc"), text);
    checkDomains(store, text);
    return 0;
}
