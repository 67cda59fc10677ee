// Renders the lock screen, the password prompt, the two-factor sheet and the main window in both appearances into PNG
// files, for a person to look at. Runs against a fake keychain and owner authentication in a throw-away home folder.
#include "app/kit/Appearance.h"
#include "app/shell/AppModel.h"
#include "app/shell/LockView.h"
#include "app/shell/LockViewModel.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/PasswordDialog.h"
#include "app/shell/RootView.h"
#include "features/passwords/TOTPSetupSheet.h"
#include "features/passwords/TOTPSetupViewModel.h"
#include "platform/notifications/NotificationCenter.h"
#include "support/FakeNotificationCenter.h"
#include "support/IsolatedHome.h"
#include "support/LockServiceFixture.h"
#include "vault/store/ModelContainer.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

bool save(QWidget& window, const QString& path)
{
    QCoreApplication::processEvents();
    QTest::qWait(400); // layouts, fades and the toast's slide settle
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

int render(const QString& folder)
{
    QDir().mkpath(folder);
    FakeNotificationCenter notifications;
    NotificationCenter::setCurrent(&notifications);
    bool ok = true;
    Appearance::shared().setReduceMotion(true); // the ring at rest
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        Appearance::shared().setColorSchemeOverride(scheme);
        Appearance::shared().applyToApplication();

        LockServiceFixture layers;
        auto container = makeVaultContainer(ModelConfiguration::inMemory());
        AppModel app(layers.keyStore, layers.events, layers.idle, layers.settings, layers.clipboard);
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Moravelle"));
        auto* root = new RootView(app, container->mainContext(), layers.settings);
        window.setCentralWidget(root);
        window.resize(1280, 800);
        window.show();

        // First start: no vault yet.
        ok &= save(window, folder + QStringLiteral("/lock-first-start-%1.png").arg(suffix));

        // A vault exists and the last attempt failed.
        layers.authenticator.outcome = OwnerAuthenticationError::authenticationFailed;
        layers.putVaultKey();
        app.lock().setHasVault(true);
        root->lockView()->viewModel().unlock();
        if (!QTest::qWaitFor([&] { return !app.lock().errorMessage().isEmpty(); }, 5000))
            std::printf("no error message appeared\n");
        ok &= save(window, folder + QStringLiteral("/lock-%1.png").arg(suffix));
        const QSize full = window.size();
        window.resize(window.minimumSizeHint());
        ok &= save(window, folder + QStringLiteral("/lock-smallest-%1.png").arg(suffix));
        window.resize(full);

        // The password prompt, first and after a wrong password.
        {
            PasswordDialog prompt(QStringLiteral("unlock your Moravelle vault"), QString(), &window);
            prompt.show();
            ok &= save(prompt, folder + QStringLiteral("/password-%1.png").arg(suffix));
        }
        {
            PasswordDialog prompt(QStringLiteral("unlock your Moravelle vault"),
                                  QStringLiteral("Incorrect password. Try again."), &window);
            prompt.show();
            ok &= save(prompt, folder + QStringLiteral("/password-error-%1.png").arg(suffix));
        }

        // The two-factor sheet: the drop zone, and the setup-key form after a rejected key.
        {
            TOTPSetupSheet sheet(new TOTPSetupViewModel(QStringLiteral("ACME"), QStringLiteral("alice")), {}, &window);
            sheet.show();
            ok &= save(sheet, folder + QStringLiteral("/totp-setup-%1.png").arg(suffix));
            sheet.viewModel().setMethod(TOTPSetupViewModel::Method::setupKey);
            sheet.addCode();
            ok &= save(sheet, folder + QStringLiteral("/totp-setup-error-%1.png").arg(suffix));
        }

        // Unlocked, with a toast.
        layers.authenticator.outcome.reset();
        root->lockView()->viewModel().unlock();
        if (!QTest::qWaitFor([&] { return root->mainWindowView() != nullptr; }, 5000)) {
            std::printf("the vault did not unlock\n");
            return 1;
        }
        app.toasts().show(QStringLiteral("Password copied · clears in 60 s"), QStringLiteral("doc.on.doc.fill"));
        ok &= save(window, folder + QStringLiteral("/main-%1.png").arg(suffix));

        // The smallest window the content allows.
        window.resize(window.minimumSizeHint());
        ok &= save(window, folder + QStringLiteral("/main-smallest-%1.png").arg(suffix));
        app.lock().lock();
    }
    NotificationCenter::setCurrent(nullptr);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir home(QDir::tempPath() + QLatin1String("/moravelle-shots-XXXXXX"));
    if (!home.isValid())
        return 2;
    IsolatedHome::apply(home.path());
    QApplication application(argc, argv);
    return render(folder);
}
