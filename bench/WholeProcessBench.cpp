// The whole program from process start to the unlocked main window, for bench/compare-peer.
// `prepare COUNT` fills the store of the current home with COUNT sealed passwords and puts the vault
// key into the session's keyring; `run` then starts as src/main.cpp does, with the real keyring,
// store and windows, and says "unlocked" on standard output once the main window's first frame is
// drawn. The owner's login password is the one step left out: it answers at once.
#include "SealedLogins.h"
#include "app/shell/MoravelleMacApp.h"
#include "app/shell/SingleInstance.h"
#include "platform/paths/AppPaths.h"
#include "platform/process/ProcessDumps.h"
#include "platform/settings/Settings.h"
#include "support/FakeOwnerAuthenticator.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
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

    return putVaultKeyInKeyring(key, Settings::standard()) ? 0 : 1;
}

// Watches for the main window's first paint; the frame is complete once the event loop comes round.
class MainWindowDrawn : public QObject
{
public:
    MainWindowDrawn() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->inherits("MainWindowView")) {
            m_seen = true;
            QTimer::singleShot(0, this, [] {
                std::printf("unlocked\n");
                std::fflush(stdout);
                // The time asked about ends here: no teardown.
                _exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char* argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "prepare" && argc > 2) {
        QCoreApplication application(argc, argv);
        return prepare(QByteArray(argv[2]).toInt());
    }
    if (mode != "run") {
        std::fprintf(stderr, "usage: %s prepare COUNT | run\n", argv[0]);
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
    MoravelleMacApp::Layers layers = MoravelleMacApp::Layers::system();
    layers.authenticator = std::make_shared<FakeOwnerAuthenticator>();
    MoravelleMacApp app(std::move(layers));
    MainWindowDrawn drawn;
    app.showMainWindow();
    QTimer::singleShot(60000, [] {
        std::fprintf(stderr, "The main window was not drawn within a minute\n");
        _exit(1);
    });
    return QApplication::exec();
}
