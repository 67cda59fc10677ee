// Unlock to the main window: the application started on a store of sealed passwords, its lock
// screen drawn, then the time from unlock() to the main window's first frame, and to "idle again":
// the after-unlock work (maintenance, audio lists) done and no main-thread task left running. A
// heartbeat timer on the main thread sees every task as a gap between its ticks; the longest task
// after the first frame is printed too. The keychain and the owner's authentication are fakes that
// answer at once; everything else is the application's own. Each run starts the application afresh
// on the same store file, so every unlock meets a store just opened. Sizes 10,000 and 100,000
// (one size: pass it as the argument), each beside the same unlock on an empty store and a raw
// SQLite read of every password row. Goals: idle again under 150 ms at 10,000 and 600 ms at
// 100,000, no task over 50 ms after the first frame.
#include "IsolatedBench.h"
#include "SealedLogins.h"
#include "app/shell/AppServices.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/MoravelleMacApp.h"
#include "app/shell/RootView.h"
#include "app/shell/clipboard/ClipboardService.h"
#include "app/shell/lock/LockView.h"
#include "platform/events/SystemEvents.h"
#include "platform/settings/Settings.h"
#include "support/FakeIdleTime.h"
#include "support/FakeKeychain.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/FakePasteboard.h"
#include "support/FakeWindowSystem.h"
#include "support/IsolatedHome.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr double busyGapMs = 10;
constexpr double taskGoalMs = 50;
// After this long without a busy gap, with everything done, the application is idle.
constexpr double quietMs = 250;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double goalFor(int recordCount)
{
    return recordCount <= 10'000 ? 150 : 600;
}

void fill(const QString& path, int recordCount)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto& context = container->mainContext();
    insertSealedLogins(context, recordCount, 4);
    context.save();
}

// Reads every column of every password row with plain SQLite calls: what one full fetch costs at least.
double rawReadAll(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, R"(SELECT rowid, * FROM "PassItem" ORDER BY rowid)", -1, &select, nullptr);
    // Summed so that no read can be skipped.
    static volatile std::size_t bytes = 0;
    while (select && sqlite3_step(select) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(select);
        for (int c = 0; c < columns; ++c)
            bytes = bytes + std::size_t(sqlite3_column_bytes(select, c));
    }
    sqlite3_finalize(select);
    const double ms = clock.nsecsElapsed() / 1e6;
    sqlite3_close(db);
    return ms;
}

// Notes when a widget of the watched kind has been painted: the frame is complete once the event
// loop comes round again.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const char* className)
        : m_className(className)
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }

    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->inherits(m_className)) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] { m_done = true; });
        }
        return false;
    }

private:
    const char* m_className;
    bool m_seen = false;
    bool m_done = false;
};

struct Times
{
    double painted = 0;
    double idle = 0;
    // The longest main-thread task that ended after the first frame.
    double longestTask = 0;
};

std::optional<Times> timeOneUnlock(const QString& storePath, const SymmetricKey& key)
{
    QTemporaryDir settingsDir;
    Settings settings(settingsDir.filePath(QStringLiteral("settings.conf")));
    settings.setValue(VaultKeyStore::hasLaunchedKey, true);
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, key.bytes().toByteArray());
    auto authenticator = std::make_shared<FakeOwnerAuthenticator>();
    // The lock screen's own unlock on show waits at the prompt; the bench cancels it and unlocks itself.
    authenticator->hold = true;
    FakePasteboard pasteboard;
    ClipboardService clipboard(pasteboard, settings);

    MoravelleMacApp::Layers layers;
    layers.keychain = keychain;
    layers.authenticator = authenticator;
    layers.events = std::make_shared<SystemEvents>();
    layers.idleTime = std::make_shared<FakeIdleTime>();
    layers.windowSystem = std::make_shared<FakeWindowSystem>();
    layers.settings = &settings;
    layers.clipboard = &clipboard;
    layers.openStore = [storePath] { return makeVaultContainer(ModelConfiguration::atPath(storePath)); };
    layers.makeNotificationCenter = [] { return std::make_unique<FakeNotificationCenter>(); };

    std::optional<Times> result;
    {
        MoravelleMacApp app(std::move(layers));
        VaultLockService& lock = app.services().lock();
        auto* root = qobject_cast<RootView*>(app.mainWindow()->centralWidget());
        {
            FirstPaint lockScreen("LockView");
            app.showMainWindow();
            if (!QTest::qWaitFor([&] { return lockScreen.done() && authenticator->showing(); }, 10000)) {
                std::fprintf(stderr, "The lock screen was not drawn, or it did not start its unlock\n");
                return std::nullopt;
            }
        }
        lock.lock();
        if (!QTest::qWaitFor(
                [&] { return lock.state() == VaultLockService::State::locked && !authenticator->showing(); }, 10000)) {
            std::fprintf(stderr, "The unlock on show could not be cancelled\n");
            return std::nullopt;
        }
        authenticator->hold = false;
        QTest::qWait(50);

        QElapsedTimer clock;
        std::optional<double> workDone;
        FirstPaint mainWindow("MainWindowView");
        // The view's own after-unlock work, timed.
        QObject::connect(root, &RootView::contentChanged, root, [&] {
            if (MainWindowView* view = root->mainWindowView()) {
                view->setAfterUnlockWork([&] {
                    MainWindowView::runAfterUnlock(app.container()->mainContext(), app.services().audio());
                    workDone = clock.nsecsElapsed() / 1e6;
                });
            }
        });
        std::optional<double> painted;
        double lastTick = 0;
        double lastBusyEnd = 0;
        double longestTask = 0;
        bool timedOut = false;
        // Our own loop: a polling wait would sleep between its rounds and hide the gaps.
        QEventLoop loop;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
            const double now = clock.nsecsElapsed() / 1e6;
            if (!painted && mainWindow.done())
                painted = now;
            const double gap = now - lastTick;
            if (gap > busyGapMs)
                lastBusyEnd = now;
            if (painted && lastTick >= *painted)
                longestTask = std::max(longestTask, gap);
            lastTick = now;
            if (painted && workDone && now - std::max({ lastBusyEnd, *painted, *workDone }) > quietMs)
                loop.quit();
            if (now > 60000) {
                timedOut = true;
                loop.quit();
            }
        });
        clock.start();
        heartbeat.start();
        lock.unlock();
        loop.exec();
        heartbeat.stop();
        if (timedOut) {
            std::fprintf(stderr, "The main window was not shown, or its after-unlock work did not run (%s)\n",
                         qPrintable(lock.errorMessage()));
            return std::nullopt;
        }
        result = Times { *painted, std::max({ lastBusyEnd, *painted, *workDone }), longestTask };
    }
    currentVaultKey.clear();
    return result;
}

struct Figures
{
    std::vector<double> painted, idle, longestTask;
};

std::optional<Figures> measure(const QString& storePath, const SymmetricKey& key, int runs)
{
    Figures figures;
    for (int run = 0; run <= runs; ++run) {
        const std::optional<Times> times = timeOneUnlock(storePath, key);
        if (!times)
            return std::nullopt;
        // The first run also warms fonts, glyph caches and the store file.
        if (run == 0)
            continue;
        figures.painted.push_back(times->painted);
        figures.idle.push_back(times->idle);
        figures.longestTask.push_back(times->longestTask);
    }
    return figures;
}

void print(const char* label, const std::vector<double>& values)
{
    std::printf("  %-44s %8.1f ms (min %.1f, max %.1f)\n", label, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);

    std::vector<int> sizes { 10'000, 100'000 };
    if (argc > 1)
        sizes = { QByteArray(argv[1]).toInt() };

    const SymmetricKey key = SymmetricKey::random();
    const QString emptyPath = home.filePath(QStringLiteral("Empty.sqlite"));
    currentVaultKey.store(key);
    fill(emptyPath, 0);
    currentVaultKey.clear();
    const std::optional<Figures> empty = measure(emptyPath, key, 5);
    if (!empty)
        return 1;
    std::printf("Unlock on an empty store (the window's own cost):\n");
    print("first frame", empty->painted);
    print("idle again", empty->idle);

    bool met = true;
    for (const int recordCount : sizes) {
        const QString storePath = home.filePath(QStringLiteral("Vault-%1.sqlite").arg(recordCount));
        currentVaultKey.store(key);
        fill(storePath, recordCount);
        currentVaultKey.clear();
        std::vector<double> raw;
        for (int i = 0; i < 5; ++i)
            raw.push_back(rawReadAll(storePath));

        const std::optional<Figures> figures = measure(storePath, key, recordCount > 10'000 ? 5 : 9);
        if (!figures)
            return 1;
        const double goal = goalFor(recordCount);
        std::printf("Unlock with %d sealed passwords, median of %zu runs:\n", recordCount, figures->idle.size());
        print("first frame", figures->painted);
        print("idle again", figures->idle);
        print("longest main-thread task after the first frame", figures->longestTask);
        print("raw SQLite: read every password row once", raw);
        std::printf("  goal: idle again < %.0f ms, no task over %.0f ms after the first frame\n", goal, taskGoalMs);
        met = met && median(figures->idle) < goal && median(figures->longestTask) <= taskGoalMs;
    }
    return met ? 0 : 1;
}
