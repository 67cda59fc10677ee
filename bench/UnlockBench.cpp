// Unlock to the passwords screen, as the program shows it: the application started on a store that
// holds what a user's vault holds (RealisticVault: groups, two-factor accounts, "Recently Deleted",
// notes, fields of real lengths), the section screens registered as main.cpp registers them, its
// lock screen drawn; then the time from unlock() to the first frame of the passwords screen with
// its rows, to the list complete (every login listed), and to "idle again": the after-unlock work
// (maintenance, audio lists) done, the list complete and no main-thread task left running. A
// heartbeat timer on the main thread sees every task as a gap between its ticks; the longest task
// after the first frame is printed too. The keychain and the owner's authentication are fakes that
// answer at once; everything else is the application's own. Each run starts the application afresh
// on the same store file, so every unlock meets a store just opened. Sizes 10,000 and 100,000 (one
// size: pass it as the argument); each run of a size is followed by the same unlock on an empty
// store and a raw SQLite read of every password row, interleaved, three runs after a warm-up,
// medians and ranges. Goals: the first frame under 150 ms at 10,000 and 600 ms at 100,000, no task
// over 50 ms after it.
#include "IsolatedBench.h"
#include "SealedLogins.h"
#include "app/shell/AppServices.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/MoravelleMacApp.h"
#include "app/shell/RootView.h"
#include "app/shell/clipboard/ClipboardService.h"
#include "app/shell/lock/LockView.h"
#include "features/FeatureScreens.h"
#include "features/passwords/PasswordsView.h"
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
#include <QListView>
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
    insertSealedLogins(context, recordCount);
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

// Notes when the passwords screen's list has been painted with rows in it (any row at all for an
// empty store): the frame is complete once the event loop comes round again.
class ListPainted : public QObject
{
public:
    explicit ListPainted(bool expectRows)
        : m_expectRows(expectRows)
    {
        qApp->installEventFilter(this);
    }
    ~ListPainted() override { qApp->removeEventFilter(this); }

    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint)
            return false;
        // An empty store shows the screen's empty state in place of the list.
        if (!m_expectRows && watched->inherits("PasswordsView")) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] { m_done = true; });
            return false;
        }
        const auto* list = qobject_cast<QListView*>(watched->parent());
        if (!list || list->viewport() != watched || list->objectName() != u"passwordList")
            return false;
        if (m_expectRows && list->model() && list->model()->rowCount() > 0) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] { m_done = true; });
        }
        return false;
    }

private:
    bool m_expectRows;
    bool m_seen = false;
    bool m_done = false;
};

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
    // Every login outside "Recently Deleted" listed.
    double complete = 0;
    double idle = 0;
    // The longest main-thread task that ended after the first frame.
    double longestTask = 0;
};

std::optional<Times> timeOneUnlock(const QString& storePath, const SymmetricKey& key, int liveLogins)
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
        ListPainted passwordsScreen(liveLogins > 0);
        // The view's own after-unlock work, timed.
        QObject::connect(root, &RootView::contentChanged, root, [&] {
            if (MainWindowView* view = root->mainWindowView()) {
                view->setAfterUnlockWork([&, view] {
                    MainWindowView::runAfterUnlock(app.container()->mainContext(), app.services().audio(), view,
                                                   [&] { workDone = clock.nsecsElapsed() / 1e6; });
                });
            }
        });
        std::optional<double> painted;
        std::optional<double> complete;
        const auto listed = [&] {
            MainWindowView* view = root->mainWindowView();
            auto* screen = view ? view->findChild<PasswordsView*>() : nullptr;
            return screen && screen->listModel().itemCount() >= liveLogins;
        };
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
            if (!painted && passwordsScreen.done())
                painted = now;
            if (painted && !complete && listed())
                complete = now;
            const double gap = now - lastTick;
            if (gap > busyGapMs)
                lastBusyEnd = now;
            if (painted && lastTick >= *painted)
                longestTask = std::max(longestTask, gap);
            lastTick = now;
            if (painted && complete && workDone
                && now - std::max({ lastBusyEnd, *painted, *complete, *workDone }) > quietMs)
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
            std::fprintf(
                stderr,
                "The passwords screen was not drawn or not completed, or the after-unlock work did not run (%s)\n",
                qPrintable(lock.errorMessage()));
            return std::nullopt;
        }
        result = Times { *painted, *complete, std::max({ lastBusyEnd, *painted, *complete, *workDone }), longestTask };
    }
    currentVaultKey.clear();
    return result;
}

struct Figures
{
    std::vector<double> painted, complete, idle, longestTask, raw;

    void add(const Times& times)
    {
        painted.push_back(times.painted);
        complete.push_back(times.complete);
        idle.push_back(times.idle);
        longestTask.push_back(times.longestTask);
    }
};

void print(const char* label, const std::vector<double>& values)
{
    std::printf("  %-48s %8.1f ms (min %.1f, max %.1f)\n", label, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

constexpr int runs = 3;

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);
    // As main.cpp does: the main window shows the real screens.
    registerFeatureScreens();

    std::vector<int> sizes { 10'000, 100'000 };
    if (argc > 1)
        sizes = { QByteArray(argv[1]).toInt() };

    const SymmetricKey key = SymmetricKey::random();
    const QString emptyPath = home.filePath(QStringLiteral("Empty.sqlite"));
    currentVaultKey.store(key);
    fill(emptyPath, 0);
    currentVaultKey.clear();

    bool met = true;
    for (const int recordCount : sizes) {
        const QString storePath = home.filePath(QStringLiteral("Vault-%1.sqlite").arg(recordCount));
        currentVaultKey.store(key);
        fill(storePath, recordCount);
        currentVaultKey.clear();
        const int live = liveLoginCount(recordCount);

        // Interleaved: the store of this size, the empty store, the raw read; the first round warms
        // fonts, glyph caches and the store file.
        Figures figures, empty;
        for (int run = 0; run <= runs; ++run) {
            const std::optional<Times> full = timeOneUnlock(storePath, key, live);
            const std::optional<Times> bare = timeOneUnlock(emptyPath, key, 0);
            if (!full || !bare)
                return 1;
            const double raw = rawReadAll(storePath);
            if (run == 0)
                continue;
            figures.add(*full);
            empty.add(*bare);
            figures.raw.push_back(raw);
        }
        const double goal = goalFor(recordCount);
        std::printf("Unlock with %d sealed logins (%d listed), median of %d runs:\n", recordCount, live, runs);
        print("first frame of the passwords screen", figures.painted);
        print("list complete", figures.complete);
        print("idle again", figures.idle);
        print("longest main-thread task after the first frame", figures.longestTask);
        print("reference: first frame, empty store", empty.painted);
        print("reference: idle again, empty store", empty.idle);
        print("reference: raw SQLite, every password row once", figures.raw);
        std::printf("  goal: first frame < %.0f ms, no task over %.0f ms after it\n", goal, taskGoalMs);
        std::fflush(stdout);
        met = met && median(figures.painted) < goal
            && *std::max_element(figures.longestTask.begin(), figures.longestTask.end()) <= taskGoalMs;
    }
    return met ? 0 : 1;
}
