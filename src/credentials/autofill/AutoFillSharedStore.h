#pragma once

#include "common/Error.h"
#include "credentials/autofill/AutoFillCredential.h"
#include "platform/settings/Settings.h"
#include "vault/crypto/SymmetricKey.h"

#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <span>

class AutoFillStoreError : public Error
{
public:
    enum Code
    {
        unavailable,
        disabled,
        missingSnapshot,
        unsupportedVersion
    };
    explicit AutoFillStoreError(Code code)
        : Error("AutoFillStoreError", code)
    {
    }
};

// What the application shares with its AutoFill plug-in: the sealed credential snapshot, the
// sealed website overrides, and the enabled flag in the shared settings. The application writes,
// the plug-in only reads. Every operation takes a fresh store and drops it afterwards.
class AutoFillSharedStore
{
public:
    static inline const QString appGroup = QStringLiteral("Q7K2M9XT4R.net.holmvarde.Moravelle-Mac");
    static inline const QString enabledKey = QStringLiteral("moravelle.autofill.enabled");
    // Set by the AutoFill host once the user has turned Moravelle on in it.
    static inline const QString hostEnabledKey = QStringLiteral("moravelle.autofill.hostEnabled");
    static inline const QString snapshotFileName = QStringLiteral("credentials.enc");
    static inline const QString domainsFileName = QStringLiteral("domains.enc");

    struct Snapshot
    {
        qint64 version = 1;
        QList<AutoFillCredential> credentials;
        bool operator==(const Snapshot&) const = default;

        Json::Value toJson() const;
        // The same bytes as Json::encode(toJson()), without building the tree first.
        void write(JsonWriter& writer) const;
        qsizetype expectedJsonSize() const;
        static Snapshot fromJson(const Json::Value& object);
    };

    // Throws AutoFillStoreError(unavailable) when the shared folder cannot be reached.
    AutoFillSharedStore();

    const QString& directory() const { return m_directory; }
    Settings& defaults() { return *m_defaults; }

    // Seal under `key` (a fresh nonce each time) and replace the file whole. The snapshot's text is
    // written straight into one buffer, which is wiped once sealed.
    void writeSnapshot(const Snapshot& snapshot, const QString& fileName, const SymmetricKey& key);
    // The same file for a snapshot of the default version whose credentials were written apart
    // (AutoFillCredential::write), comma-separated, in slices taken in order.
    void writeSnapshotSlices(std::span<const QByteArrayView> credentialSlices, const QString& fileName,
                             const SymmetricKey& key);
    void writeDomains(const QMap<QString, QString>& domains, const QString& fileName, const SymmetricKey& key);
    // Absent file: empty. A file that does not open under `key` fails with the cipher's error.
    QMap<QString, QString> readDomains(const SymmetricKey& key);
    // Removes the snapshot only; nothing else in the folder.
    void deleteSnapshot();
    // Turns the flag off and removes the whole folder; never fails.
    void disable();

private:
    // Wipes `value` once it is sealed, or when sealing or writing fails.
    void writeSealed(Json::Value&& value, const QString& fileName, const SymmetricKey& key);
    void createDirectory();

    QString m_directory;
    std::unique_ptr<Settings> m_defaults;
};
