// The whole program from process start to the unlocked passwords screen, for bench/compare-peer.
// `prepare COUNT` fills the store of the current home as a user's vault of COUNT logins holds it
// (RealisticVault) and puts the vault key into the session's keyring; `run` then starts as
// src/main.cpp does, with the section screens, the real keyring, store and windows, and says
// "unlocked" on standard output once the passwords screen's first frame with its rows is drawn.
// `peak` runs the same way until every login is listed and the program is idle, then prints the
// process's peak resident memory in kilobytes. The owner's login password is the one step left
// out: it answers at once.
#include "SealedLogins.h"
#include "app/shell/MoravelleMacApp.h"
#include "app/shell/SingleInstance.h"
#include "features/FeatureScreens.h"
#include "features/passwords/PasswordsView.h"
#include "platform/paths/AppPaths.h"
#include "platform/process/ProcessDumps.h"
#include "platform/settings/Settings.h"
#include "support/FakeOwnerAuthenticator.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

int prepare(int count)
{
    const SymmetricKey key = SymmetricKey::random();
    currentVaultKey.store(key);
    {
        auto container = makeVaultContainer();
        auto& context = container->mainContext();
        insertSealedLogins(context, count);
        context.save();
    }
    currentVaultKey.clear();
    std::printf("listed %d\n", liveLoginCount(count));

    return putVaultKeyInKeyring(key, Settings::standard()) ? 0 : 1;
}

// The peak resident memory of this process so far, in kilobytes.
long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Watches for the passwords list's first paint with rows; the frame is complete once the event
// loop comes round. Then either exits at once, or waits for the list to be complete and gives the
// after-unlock work a second to settle, and reports the peak memory.
class PasswordsDrawn : public QObject
{
public:
    explicit PasswordsDrawn(bool peak)
        : m_peak(peak)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint)
            return false;
        auto* list = qobject_cast<QListView*>(watched->parent());
        if (!list || list->viewport() != watched || list->objectName() != u"passwordList" || !list->model()
            || list->model()->rowCount() == 0)
            return false;
        m_seen = true;
        if (!m_peak) {
            QTimer::singleShot(0, this, [] {
                std::printf("unlocked\n");
                std::fflush(stdout);
                // The time asked about ends here: no teardown.
                _exit(0);
            });
            return false;
        }
        auto* screen = qobject_cast<PasswordsView*>(list->window()->findChild<PasswordsView*>());
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, screen, poll] {
            if (!screen || screen->listModel().itemCount() < m_expected)
                return;
            poll->stop();
            // Whatever the after-unlock work still holds settles within this.
            QTimer::singleShot(1000, this, [] {
                std::printf("peak %ld\n", peakKilobytes());
                std::fflush(stdout);
                _exit(0);
            });
        });
        m_expected = qEnvironmentVariableIntValue("MORAVELLE_BENCH_LISTED");
        poll->start(10);
        return false;
    }

private:
    bool m_peak;
    bool m_seen = false;
    int m_expected = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "prepare" && argc > 2) {
        QCoreApplication application(argc, argv);
        return prepare(QByteArray(argv[2]).toInt());
    }
    if (mode != "run" && mode != "peak") {
        std::fprintf(stderr, "usage: %s prepare COUNT | run | peak (with MORAVELLE_BENCH_LISTED)\n", argv[0]);
        return 2;
    }

    ProcessDumps::disable();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Moravelle"));
    QApplication::setOrganizationName(QStringLiteral("Moravelle"));
    SingleInstance instance(AppPaths::dataDir());
    if (!instance.claim()) {
        std::fprintf(stderr, "Another instance runs in this home\n");
        return 1;
    }
    registerFeatureScreens();
    MoravelleMacApp::Layers layers = MoravelleMacApp::Layers::system();
    layers.authenticator = std::make_shared<FakeOwnerAuthenticator>();
    MoravelleMacApp app(std::move(layers));
    PasswordsDrawn drawn(mode == "peak");
    app.showMainWindow();
    QTimer::singleShot(60000, [] {
        std::fprintf(stderr, "The passwords screen was not drawn or completed within a minute\n");
        _exit(1);
    });
    return QApplication::exec();
}
