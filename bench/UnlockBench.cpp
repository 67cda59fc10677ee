// Unlock to the main window: the application started on a store of 10,000 sealed passwords, its
// lock screen drawn, then the time from unlock() to the main window's first frame and to the end of
// the work that runs once after an unlock (maintenance, audio lists). The keychain and the owner's
// authentication are fakes that answer at once; everything else is the application's own. Each run
// starts the application afresh on the same store file, so every unlock meets a store just opened.
// Prints the median of several runs. Goal: under 500 ms.
#include "app/shell/AppModel.h"
#include "app/shell/ClipboardService.h"
#include "app/shell/LockView.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/MoravelleMacApp.h"
#include "app/shell/RootView.h"
#include "platform/events/SystemEvents.h"
#include "platform/settings/Settings.h"
#include "support/FakeIdleTime.h"
#include "support/FakeKeychain.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/FakePasteboard.h"
#include "support/IsolatedHome.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int recordCount = 10'000;
constexpr int runs = 9;
constexpr double goalMs = 500;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void fill(const QString& path)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto& context = container->mainContext();
    for (int i = 0; i < recordCount; ++i) {
        std::optional<QByteArray> totp;
        if (i % 4 == 0)
            totp = encryptString(
                QStringLiteral("otpauth://totp/Site:user%1?secret=JBSWY3DPEHPK3PXP&issuer=Site").arg(i));
        context.insert(std::make_shared<PassItem>(
            encryptString(QStringLiteral("Service %1").arg(i)), encryptString(QString()),
            encryptString(QStringLiteral("user%1@example.org").arg(i)),
            encryptString(QStringLiteral("correct horse battery %1").arg(i)), encryptString(QStringLiteral("note")),
            totp, nullptr, Clock::now(), std::nullopt, i));
    }
    context.save();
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
    double workDone = 0;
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
    layers.settings = &settings;
    layers.clipboard = &clipboard;
    layers.openStore = [storePath] { return makeVaultContainer(ModelConfiguration::atPath(storePath)); };
    layers.makeNotificationCenter = [] { return std::make_unique<FakeNotificationCenter>(); };

    std::optional<Times> result;
    {
        MoravelleMacApp app(std::move(layers));
        VaultLockService& lock = app.app().lock();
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

        QElapsedTimer clock;
        std::optional<double> workDone;
        FirstPaint mainWindow("MainWindowView");
        // The view's own after-unlock work, timed.
        QObject::connect(root, &RootView::contentChanged, root, [&] {
            if (MainWindowView* view = root->mainWindowView()) {
                view->setAfterUnlockWork([&] {
                    MainWindowView::runAfterUnlock(app.container()->mainContext(), app.app().audio());
                    workDone = clock.nsecsElapsed() / 1e6;
                });
            }
        });
        std::optional<double> painted;
        clock.start();
        lock.unlock();
        const bool finished = QTest::qWaitFor(
            [&] {
                if (!painted && mainWindow.done())
                    painted = clock.nsecsElapsed() / 1e6;
                return painted && workDone;
            },
            30000);
        if (!finished) {
            std::fprintf(stderr, "The main window was not shown, or its after-unlock work did not run (%s)\n",
                         qPrintable(lock.errorMessage()));
            return std::nullopt;
        }
        result = Times { *painted, *workDone };
    }
    currentVaultKey.clear();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // Never the user's home, keyring or buses.
    QTemporaryDir home;
    IsolatedHome::apply(home.path());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/moravelle-bench-session-bus");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/moravelle-bench-system-bus");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const SymmetricKey key = SymmetricKey::random();
    const QString storePath = home.filePath(QStringLiteral("Vault.sqlite"));
    currentVaultKey.store(key);
    fill(storePath);
    currentVaultKey.clear();

    std::vector<double> painted, workDone;
    double firstPainted = 0, firstWorkDone = 0;
    for (int run = 0; run <= runs; ++run) {
        const std::optional<Times> times = timeOneUnlock(storePath, key);
        if (!times)
            return 1;
        // The first run also warms fonts, glyph caches and the store file.
        if (run == 0) {
            firstPainted = times->painted;
            firstWorkDone = times->workDone;
            continue;
        }
        painted.push_back(times->painted);
        workDone.push_back(std::max(times->painted, times->workDone));
    }
    std::printf("Unlock to the main window drawn, %d sealed passwords: %.1f ms (min %.1f, max %.1f, first run %.1f)\n",
                recordCount, median(painted), *std::min_element(painted.begin(), painted.end()),
                *std::max_element(painted.begin(), painted.end()), firstPainted);
    std::printf("Unlock to the main window drawn and its after-unlock work done: %.1f ms (min %.1f, max %.1f, first "
                "run %.1f; goal < %.0f ms)\n",
                median(workDone), *std::min_element(workDone.begin(), workDone.end()),
                *std::max_element(workDone.begin(), workDone.end()), std::max(firstPainted, firstWorkDone), goalMs);
    return median(workDone) < goalMs ? 0 : 1;
}
