#include "FuzzSupport.h"

#include "vault/crypto/VaultCrypto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString& home()
{
    static QString folder;
    return folder;
}

} // namespace

// The leaks the test programs' run suppresses are in system libraries that the targets reach too
// (Qt PDF leaves a little behind on every PDF that fails to open); LSAN_OPTIONS still overrides.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" MORAVELLE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

void fuzzCheckFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Under the shared-memory folder when there is one: targets that read files write one per run.
    const char* base = QFile::exists(QStringLiteral("/dev/shm")) ? "/dev/shm" : "/tmp";
    QByteArray pattern = QByteArray(base) + "/moravelle-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        fuzzCheckFailed("mkdtemp", __FILE__, __LINE__);
    home() = QString::fromLocal8Bit(pattern);
    ::setenv("HOME", pattern.constData(), 1);
    ::setenv("XDG_DATA_HOME", (pattern + "/data").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/config").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (pattern + "/cache").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", pattern.constData(), 1);
    // The folder goes with the process, however it ends (libFuzzer leaves through exit or _exit).
    std::atexit([] { QDir(home()).removeRecursively(); });
    static std::unique_ptr<QCoreApplication> application(new QCoreApplication(*argc, *argv));
    currentVaultKey.store(fuzzKey());
    return 0;
}

const QString& fuzzHome()
{
    return home();
}

const SymmetricKey& fuzzKey()
{
    static const SymmetricKey key = *SymmetricKey::fromBytes(QByteArray(SymmetricKey::size, '\x5a'));
    return key;
}

void fuzzWriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzzCheckFailed("the fuzz input could not be written to a file", __FILE__, __LINE__);
}
