// Start-up to the lock screen: launches the real program and times from just before it is started
// to the moment it has drawn the lock screen for the first time (Qt's widget painting log says when
// the lock view is drawn and when that frame reaches the window). Every run gets a fresh home,
// a D-Bus session of the bench's own with a keyring daemon on it (started once, as a desktop has
// them), and no system bus, so nothing of the user's is ever touched. Cases: a first start on an
// empty home, and later starts with a store of 10,000 and of 100,000 logins and the vault
// key in the keyring (a realistic vault, as RealisticVault fills it). The baseline, timed the same
// way in the same rounds (each round starts every case once), is a bare Qt Widgets program that
// shows one label. Prints the median and range of three runs of each after a warm-up. Goal: at most
// 2.5x the bare window.
#include "SealedLogins.h"
#include "platform/settings/Settings.h"
#include "support/IsolatedHome.h"
#include "support/PrivateBus.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int runs = 3;
// Against the bare window started the same way in the same rounds.
constexpr double goalRatio = 2.5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QProcessEnvironment environmentFor(const QString& home, const QString& busAddress)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    IsolatedHome::apply(home, environment);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/moravelle-bench-system-bus"));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The marker: Qt names each widget it draws and each region it flushes to the window.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    return environment;
}

struct StartTimes
{
    double wall = 0;
    // Processor time the program used up to then (user and system, all threads), which the load
    // of other programs inflates far less than wall time; 10 ms steps.
    double cpu = 0;
};

double processorMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// From the start of the program to the first flush after the lock view was drawn; none when it
// never came.
std::optional<StartTimes> timeOneStart(const QString& executable, const QByteArray& drawnWidget,
                                       const QProcessEnvironment& environment, QString* failure)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProgram(executable);
    // The painting log comes on standard error; waiting on standard output would only time out.
    program.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    program.start();
    QByteArray pending;
    bool drawn = false;
    std::optional<StartTimes> result;
    while (!result && clock.elapsed() < 30000 && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(50);
        pending += program.readAllStandardError();
        qsizetype end;
        while (!result && (end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (!drawn && line.contains("Drawing") && line.contains(drawnWidget))
                drawn = true;
            else if (drawn && line.contains("Flushing"))
                result = StartTimes { clock.nsecsElapsed() / 1e6, processorMilliseconds(program.processId()) };
        }
    }
    if (!result)
        *failure = QString::fromLocal8Bit(pending.right(2000));
    program.kill();
    program.waitForFinished(5000);
    return result;
}

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// A home as a later start finds it: the store with `recordCount` sealed logins, the settings of an
// earlier launch, and the vault key in the keyring.
bool prepareLaterHome(const QString& home, const QString& busAddress, int recordCount, const SymmetricKey& key)
{
    const QString groupDir = IsolatedHome::dataHome(home) + QLatin1String("/Moravelle/Group");
    QDir().mkpath(groupDir);
    currentVaultKey.store(key);
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(groupDir + QLatin1String("/Vault.sqlite")));
        auto& context = container->mainContext();
        insertSealedLogins(context, recordCount);
        context.save();
    }
    currentVaultKey.clear();

    Settings settings(home + QLatin1String("/Moravelle/Moravelle.conf"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
    // One keyring serves every home, as one vault key serves every store.
    return putVaultKeyInKeyring(key, settings, true);
}

struct Program
{
    QString executable;
    QByteArray drawnWidget;
};
const Program moravelle { QStringLiteral(MORAVELLE_EXECUTABLE), QByteArrayLiteral("LockView(") };
const Program bareWindow { QStringLiteral(BARE_WINDOW_EXECUTABLE), QByteArrayLiteral("QLabel(") };

struct Case
{
    QByteArray name;
    const Program* subject;
    // Copied into each run's fresh home; empty for a first start.
    QString templateHome;
    std::vector<double> times, cpu;
    double first = 0;
};

// One start of the case's program on a fresh home; false when it was never drawn.
bool runOnce(Case& one, const QString& busAddress, bool warmUp)
{
    QTemporaryDir home;
    if (!one.templateHome.isEmpty() && !copyTree(one.templateHome, home.path())) {
        std::fprintf(stderr, "Could not copy the prepared home\n");
        return false;
    }
    QString failure;
    const std::optional<StartTimes> ms = timeOneStart(one.subject->executable, one.subject->drawnWidget,
                                                      environmentFor(home.path(), busAddress), &failure);
    if (!ms) {
        std::fprintf(stderr, "%s: the window was never drawn. Last output:\n%s\n", one.name.constData(),
                     qPrintable(failure));
        return false;
    }
    // The first run also pays for loading the program and its libraries from disk.
    if (warmUp) {
        one.first = ms->wall;
    } else {
        one.times.push_back(ms->wall);
        one.cpu.push_back(ms->cpu);
    }
    return true;
}

void print(const Case& one, double bare)
{
    std::printf("Start-up to the first frame, %s: %.1f ms (min %.1f, max %.1f, first run %.1f)\n", one.name.constData(),
                median(one.times), *std::min_element(one.times.begin(), one.times.end()),
                *std::max_element(one.times.begin(), one.times.end()), one.first);
    std::printf("  processor time of the program until then: %.0f ms", median(one.cpu));
    if (one.subject == &moravelle)
        std::printf("; %.2fx the bare window (goal at most %.1fx)", median(one.times) / bare, goalRatio);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir base;
    // The bench's own environment, too, stays away from the user's home and buses.
    IsolatedHome::apply(base.path());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/moravelle-bench-system-bus");

    PrivateBus bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(bus.error));
        return 2;
    }
    // The keyring daemon, with an unlocked login keyring, as a desktop session has it.
    const QString keyringHome = base.filePath(QStringLiteral("keyring"));
    QDir().mkpath(keyringHome);
    QProcessEnvironment keyringEnvironment = environmentFor(keyringHome, bus.address);
    QProcess* keyring = bus.startHelper(
        QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")),
        { QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock") },
        keyringEnvironment);
    if (!keyring) {
        std::fprintf(stderr, "gnome-keyring-daemon did not start\n");
        return 2;
    }
    keyring->write("bench-password");
    keyring->closeWriteChannel();
    QDBusConnection connection = bus.connection(QStringLiteral("bench"));
    if (!PrivateBus::waitForService(connection, QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "the keyring daemon did not come up\n");
        return 2;
    }

    std::vector<Case> cases;
    cases.push_back({ "baseline: bare Qt window", &bareWindow, QString(), {}, {}, 0 });
    cases.push_back({ "lock screen, first start, empty home", &moravelle, QString(), {}, {}, 0 });
    const SymmetricKey key = SymmetricKey::random();
    for (const int recordCount : { 10'000, 100'000 }) {
        const QString laterHome = base.filePath(QStringLiteral("later-%1").arg(recordCount));
        if (!prepareLaterHome(laterHome, bus.address, recordCount, key))
            return 2;
        cases.push_back({ QStringLiteral("lock screen, later start, %L1 logins").arg(recordCount).toUtf8(),
                          &moravelle,
                          laterHome,
                          {},
                          {},
                          0 });
    }
    // Interleaved: each round starts every case once, so a load on the machine meets all alike.
    for (int run = 0; run <= runs; ++run) {
        for (Case& one : cases) {
            if (!runOnce(one, bus.address, run == 0))
                return 1;
        }
    }
    const double bare = median(cases.front().times);
    bool met = true;
    for (const Case& one : cases) {
        print(one, bare);
        if (one.subject == &moravelle)
            met = met && median(one.times) <= goalRatio * bare;
    }
    return met ? 0 : 1;
}
