#pragma once

#include "credentials/autofill/AutoFillSharedStore.h"
#include "vault/crypto/SymmetricKey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A shared folder of the test's own (a data folder set before anything reads it, put back
// afterwards), written as the application writes it.
class SharedFolder
{
public:
    SharedFolder()
        : m_old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    }
    ~SharedFolder() { qputenv("XDG_DATA_HOME", m_old); }

    void setEnabled(bool enabled)
    {
        AutoFillSharedStore store;
        store.defaults().setValue(AutoFillSharedStore::enabledKey, enabled);
        store.defaults().sync();
    }

    void write(const QList<AutoFillCredential>& credentials, const SymmetricKey& key, qint64 version = 1)
    {
        AutoFillSharedStore store;
        store.writeSnapshot({ version, credentials }, AutoFillSharedStore::snapshotFileName, key);
    }

    // The snapshot file's bytes exactly as given.
    void writeRaw(const QByteArray& bytes)
    {
        const QString directory = AutoFillSharedStore().directory();
        QDir().mkpath(directory);
        QFile file(directory + QLatin1Char('/') + AutoFillSharedStore::snapshotFileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

private:
    QTemporaryDir m_home;
    QByteArray m_old;
};
