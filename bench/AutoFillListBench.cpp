// The AutoFill plug-in's list of 10,000 and 100,000 logins of realistic lengths (RealisticVault),
// sealed in the shared folder as the application leaves them. Beside the raw floor, in the same run
// and interleaved: opening and reading the snapshot alone; a list request through the real
// controller, with an owner who answers at once, until its window's list is filled and drawn once;
// then each letter of "exam" typed into the real search field until the list is drawn again. Prints
// medians and ranges. Goals: the list under 100 ms and a keystroke under 16 ms at 10,000.
// MORAVELLE_BENCH_RECORDS=10000 runs that size alone (for profiling).
#include "RealisticVault.h"
#include "autofill-extension/AutoFillSnapshotReader.h"
#include "autofill-extension/controller/CredentialProviderViewController.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/services/WebsiteDomain.h"
#include "platform/keychain/VaultKeyItem.h"
#include "support/FakeKeychain.h"
#include "support/FakeOwnerAuthenticator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace AutoFillListBenchDetail {

// Each size goes through run(), which seals one snapshot, builds one controller over fakes and
// repeats the measurements on that same controller. One random key ties the steps together: it
// seals the snapshot, opens it in the direct read and lies in the fake keychain for the
// controller. Every pass appends to three sample lists, which are summarised only after the last
// pass. A wrong count aborts the program rather than let a short list pass as a fast one.
struct Size
{
    int records;
    int runs;
};
constexpr Size sizes[] = { { 10'000, 9 }, { 100'000, 5 } };
constexpr double listGoalMs = 100;
constexpr double keystrokeGoalMs = 16;

class NullContext : public ExtensionContext
{
public:
    void completeRequest(const QString&, const QString&) override { }
    void completeOneTimeCodeRequest(const QString&) override { }
    void cancelRequest(const QString&, int) override { }
    void completeExtensionConfigurationRequest() override { }
};

// Trashed logins are left out, so the result can be shorter than count; later checks therefore
// compare with its size, not with the requested number.
QList<AutoFillCredential> logins(int count)
{
    QList<AutoFillCredential> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        const RealisticVault::Login login = RealisticVault::login(i);
        if (login.trashed)
            continue;
        result.append({ QUuid::createUuid(), login.service, login.username, login.password,
                        normalizedDomain(login.service), login.totpURI });
    }
    return result;
}

// Sorts its own copy and must not be given an empty list. For an even count it takes the upper
// middle: 9 runs of 4 letters give 36 keystrokes, so index 18, the 19th smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A goal of 0 prints no verdict. The median must be strictly below the goal, so exactly 100 ms
// against 100 counts as missed.
void print(const char* label, const std::vector<double>& values, double goal = 0)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("  %-34s %8.2f ms (%.2f-%.2f)%s\n", label, median(values), *low, *high,
                goal > 0 ? (median(values) < goal ? "  goal met" : "  GOAL MISSED") : "");
}

double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Sleeps until events arrive instead of spinning, and tests again after each batch. The condition
// must come true along with an event that wakes this thread's loop.
void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

void run(const Size& size)
{
    QTemporaryDir home;
    // Set before the first store is built, so that the bench works in the temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const SymmetricKey key = SymmetricKey::random();
    const QList<AutoFillCredential> all = logins(size.records);
    {
        AutoFillSharedStore store;
        store.defaults().setValue(AutoFillSharedStore::enabledKey, true);
        store.defaults().sync();
        store.writeSnapshot({ 1, all }, AutoFillSharedStore::snapshotFileName, key);
    }
    FakeKeychain keychain;
    // Stored under user presence, which is why the controller is also given an owner to ask.
    keychain.items[FakeKeychain::Key { VaultKeyItem::service, VaultKeyItem::account, VaultKeyItem::accessGroup }]
        = FakeKeychain::Item { QByteArray(key.bytes().toByteArray()), KeychainAccess::userPresence };
    FakeOwnerAuthenticator owner;
    NullContext context;
    // Declared after the three objects passed to it, so it is destroyed before them.
    CredentialProviderViewController controller(context, keychain, owner);
    QWidget* view = controller.view();
    view->show();
    QApplication::setActiveWindow(view);
    QTest::qWaitForWindowExposed(view);
    auto* search = view->findChild<QLineEdit*>(QStringLiteral("searchField"));
    auto* list = view->findChild<QListView*>(QStringLiteral("credentialList"));
    // Asks for the first login's own site, so the list must not be empty and that login must have
    // a domain.
    const QList<CredentialServiceIdentifier> services { { QStringLiteral("https://www.") + *all.first().domain,
                                                          CredentialServiceIdentifier::Type::url } };

    std::vector<double> read;
    std::vector<double> listed;
    std::vector<double> keystrokes;
    for (int runIndex = 0; runIndex < size.runs; ++runIndex) {
        read.push_back(milliseconds([&] {
            AutoFillSharedStore store;
            // Freeing the loaded list falls within the timing too, as it ends with the lambda.
            QList<AutoFillCredential> loaded = AutoFillSnapshotReader::loadCredentials(store, key);
            if (loaded.size() != all.size())
                std::abort();
        }));

        listed.push_back(milliseconds([&] {
            controller.viewDidAppear();
            controller.prepareCredentialList(services);
            waitFor([&] { return controller.model().mode() == CredentialProviderViewModel::Mode::accounts; });
            // grab() renders the view at once, so drawing is timed without waiting for a paint
            // event.
            view->grab();
        }));
        if (list->model()->rowCount() < all.size())
            std::abort();

        search->setFocus();
        for (const QChar letter : QStringLiteral("exam")) {
            keystrokes.push_back(milliseconds([&] {
                QTest::keyClick(search, letter.toLatin1());
                view->grab();
            }));
        }
        controller.viewDidDisappear();
    }
    std::printf("%d logins (%lld in the snapshot), %d runs\n", size.records, static_cast<long long>(all.size()),
                size.runs);
    print("snapshot opened and read (floor)", read);
    print("list request to list drawn", listed, size.records == 10'000 ? listGoalMs : 0);
    print("search keystroke to list drawn", keystrokes, size.records == 10'000 ? keystrokeGoalMs : 0);
}

} // namespace AutoFillListBenchDetail

using namespace AutoFillListBenchDetail;

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plug-in when constructed; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Unset or not a number gives 0, which runs every size; a number that matches no size, such as
    // 500, runs none.
    const int only = qEnvironmentVariableIntValue("MORAVELLE_BENCH_RECORDS");
    for (const Size& size : sizes) {
        if (only == 0 || only == size.records)
            run(size);
    }
    return 0;
}
