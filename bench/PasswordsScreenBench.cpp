// The passwords screen over a store file of 10,000 and of 100,000 sealed logins (some in groups,
// some with two-factor accounts, some in "Recently Deleted"), each figure beside the same work
// without widgets in the same run:
// - first list drawn: from an unlocked vault whose store was just opened (nothing fetched, no text
//   opened) to the screen made, shown and the list's visible rows painted; beside it the fetch, the
//   sections and the opening of the texts of the rows that fit on screen;
// - idle again: until the event queue is empty after that first frame;
// - one more search letter, warm (the texts already opened) and with a login selected: from the
//   search field's new text to the list repainted; beside it the filtering alone.
// Interleaved runs; the first of each kind only warms up. Prints the medians in milliseconds.
// Goals at 10,000: first list drawn and idle again under 500 ms, a search letter under 16 ms.
// 100,000 has no goal; its figures should grow about tenfold, not more.
#include "IsolatedBench.h"
#include "app/shell/AppModel.h"
#include "app/shell/ScreenRegistry.h"
#include "features/passwords/PasswordListModel.h"
#include "features/passwords/PasswordRowDelegate.h"
#include "features/passwords/PasswordsView.h"
#include "features/passwords/PasswordsViewModel.h"
#include "support/FakeAppLayers.h"
#include "support/IsolatedHome.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double firstListGoalMs = 500;
constexpr double searchGoalMs = 16;
// After this long with no event delivered, the queue counts as empty from the last delivery on.
constexpr double quietMs = 100;

struct Size
{
    int records;
    int runs;
};
constexpr Size sizes[] = { { 10'000, 9 }, { 100'000, 5 } };

QtMessageHandler defaultMessages = nullptr;

// The offscreen platform warns about size hints for every window shown: noise in the table.
void withoutSizeHintNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(u"propagateSizeHints"))
        return;
    if (defaultMessages)
        defaultMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every 3rd login a known service, every 10th with a nickname, every 4th with a two-factor
// account, two in five in one of four groups, one in fifty in "Recently Deleted".
void fill(const QString& path, int count)
{
    static const char* const known[] = { "GitHub", "Amazon", "Netflix", "Slack", "Dropbox", "PayPal" };
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    std::vector<std::shared_ptr<PassGroup>> groups;
    for (const char* name : { "Work", "Family", "Finance", "Travel" }) {
        groups.push_back(std::make_shared<PassGroup>(encryptString(QString::fromLatin1(name)), Clock::now(),
                                                     static_cast<qint64>(groups.size())));
        context.insert(groups.back());
    }
    for (int i = 0; i < count; ++i) {
        const QString service = i % 3 == 0 ? QStringLiteral("%1 %2").arg(QLatin1String(known[i % 6])).arg(i)
                                           : QStringLiteral("Service %1").arg(i);
        std::optional<QByteArray> totp;
        if (i % 4 == 0)
            totp = encryptString(
                QStringLiteral("otpauth://totp/Site:user%1?secret=JBSWY3DPEHPK3PXP&issuer=Site").arg(i));
        std::optional<Timestamp> deletedAt;
        if (i % 50 == 7)
            deletedAt = Clock::now();
        context.insert(std::make_shared<PassItem>(
            encryptString(service), encryptString(i % 10 == 0 ? QStringLiteral("Personal") : QString()),
            encryptString(QStringLiteral("user%1@example.org").arg(i)),
            encryptString(QStringLiteral("correct horse battery %1").arg(i)), encryptString(QStringLiteral("note")),
            totp, i % 5 < 2 ? groups[static_cast<std::size_t>(i / 5 % 4)] : nullptr, Clock::now(), deletedAt, i));
    }
    context.save();
}

// Counts the events delivered anywhere, and notes a paint of the list's viewport once armed.
class EventWatch : public QObject
{
public:
    EventWatch() { qApp->installEventFilter(this); }
    ~EventWatch() override { qApp->removeEventFilter(this); }

    void watchPaintOf(QWidget* widget)
    {
        m_watched = widget;
        painted = false;
    }

    int delivered = 0;
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        ++delivered;
        if (watched == m_watched && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QObject* m_watched = nullptr;
};

double elapsedMs(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// Runs the event loop without waiting until `done`; the time at which it became true.
std::optional<double> spinUntil(const QElapsedTimer& clock, const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (elapsedMs(clock) > 60000)
            return std::nullopt;
    }
    return elapsedMs(clock);
}

// The end of the last round of the event loop that delivered anything, once a quiet spell follows it.
double spinUntilIdle(const QElapsedTimer& clock, EventWatch& watch)
{
    double lastWork = elapsedMs(clock);
    while (elapsedMs(clock) - lastWork < quietMs) {
        watch.delivered = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (watch.delivered > 0)
            lastWork = elapsedMs(clock);
    }
    return lastWork;
}

struct Screen
{
    double painted = 0;
    double idle = 0;
    // How many login rows the list shows at once, for the baseline.
    int visibleRows = 0;
};

struct Search
{
    const char* label;
    QString from;
    QString to;
};
const Search searches[] = {
    { "search \"s\" -> \"se\" (every login stays)", QStringLiteral("s"), QStringLiteral("se") },
    { "search \"7\" -> \"77\" (a few stay)", QStringLiteral("7"), QStringLiteral("77") },
};

class Bench
{
public:
    Bench()
    {
        // The layers clear the key when made: the vault is unlocked after them.
        currentVaultKey.store(key);
        toolBar.resize(1280, 40);
    }

    ScreenEnvironment environment(ModelContext& context) { return { *app, *services, context, &toolBar }; }

    std::unique_ptr<PasswordsView> makeView(ModelContext& context)
    {
        auto view = std::make_unique<PasswordsView>(environment(context), vault);
        // The detail area of a main window at its first size.
        view->resize(1040, 740);
        return view;
    }

    std::optional<Screen> firstList(const QString& path)
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        EventWatch watch;
        QElapsedTimer clock;
        clock.start();
        auto view = makeView(container->mainContext());
        watch.watchPaintOf(view->list()->viewport());
        view->show();
        const std::optional<double> painted = spinUntil(clock, [&] { return watch.painted; });
        if (!painted || view->listModel().rowCount() == 0)
            return std::nullopt;
        Screen screen { *painted, spinUntilIdle(clock, watch), 0 };
        screen.visibleRows = view->list()->viewport()->height() / PasswordRowDelegate::rowHeight + 1;
        view->hide();
        return screen;
    }

    // What the screen's first frame needs at least: every login and group fetched, the sections
    // made, and the fields that the rows on screen show opened.
    double firstListBaseline(const QString& path, int visibleRows)
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        ModelContext& context = container->mainContext();
        QElapsedTimer clock;
        clock.start();
        PasswordsViewModel model;
        const auto items = context.fetch<PassItem>();
        const auto groups = context.fetch<PassGroup>();
        const auto sections = model.sections(items, groups, vault);
        static volatile qsizetype opened = 0;
        int left = visibleRows;
        for (const auto& section : sections) {
            for (std::size_t i = 0; i < section.items.size() && left > 0; ++i, --left)
                opened = opened + model.decryptedService(*section.items[i]).size()
                    + model.rowSubtitle(*section.items[i]).size();
        }
        return elapsedMs(clock);
    }

    // One more letter typed into the search field of a shown screen whose texts are opened: each
    // run goes back to the shorter text (untimed) and types the letter again.
    std::optional<std::vector<double>> searchLetter(PasswordsView& view, const Search& search, int runs)
    {
        EventWatch watch;
        bool reset = false;
        const QMetaObject::Connection connection
            = QObject::connect(&view.listModel(), &QAbstractItemModel::modelReset, [&] {
                  reset = true;
                  watch.watchPaintOf(view.list()->viewport());
              });
        std::vector<double> times;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            view.searchField()->setText(search.from);
            spinUntilIdle(clock, watch);
            reset = false;
            watch.watchPaintOf(nullptr);
            clock.restart();
            view.searchField()->setText(search.to);
            const std::optional<double> painted = spinUntil(clock, [&] { return reset && watch.painted; });
            if (!painted)
                return std::nullopt;
            spinUntilIdle(clock, watch);
            if (run > 0)
                times.push_back(*painted);
        }
        QObject::disconnect(connection);
        view.searchField()->clear();
        return times;
    }

    std::vector<double> searchBaseline(const QString& path, const Search& search, int runs)
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        const auto items = container->mainContext().fetch<PassItem>();
        PasswordsViewModel model;
        model.setSearchText(search.from);
        model.filteredItems(items, vault);
        model.setSearchText(search.to);
        model.filteredItems(items, vault);
        std::vector<double> times;
        static volatile std::size_t found = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            found = found + model.filteredItems(items, vault).size();
            times.push_back(elapsedMs(clock));
        }
        return times;
    }

    const SymmetricKey key = SymmetricKey::random();
    const SidebarSelection vault = SidebarSelection::vault(VaultSection::passwords);
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;
};

void printLine(const char* label, double ms, const char* goal)
{
    std::printf("  %-46s %9.1f   %s\n", label, ms, goal);
}

void printRaw(const char* label, double ms, double ours)
{
    std::printf("    %-44s %9.1f   (screen %.1fx)\n", label, ms, ms > 0 ? ours / ms : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);
    defaultMessages = qInstallMessageHandler(withoutSizeHintNoise);

    std::vector<Size> chosen(std::begin(sizes), std::end(sizes));
    if (argc > 1) {
        const int records = QByteArray(argv[1]).toInt();
        chosen = { { records, records > 10'000 ? 5 : 9 } };
    }

    Bench bench;
    bool met = true;
    for (const Size& size : chosen) {
        const QString path = home.filePath(QStringLiteral("Vault-%1.sqlite").arg(size.records));
        fill(path, size.records);

        std::vector<double> painted, idle, rawFirst;
        for (int run = 0; run <= size.runs; ++run) {
            const std::optional<Screen> screen = bench.firstList(path);
            if (!screen) {
                std::fprintf(stderr, "The list was not drawn\n");
                return 1;
            }
            const double raw = bench.firstListBaseline(path, screen->visibleRows);
            if (run == 0)
                continue;
            painted.push_back(screen->painted);
            idle.push_back(screen->idle);
            rawFirst.push_back(raw);
        }

        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        auto view = bench.makeView(container->mainContext());
        view->show();
        QElapsedTimer clock;
        clock.start();
        EventWatch watch;
        spinUntilIdle(clock, watch);
        // While typing, a login is selected: its detail stays shown and the list keeps it selected.
        // This one sits near the end of the list and matches both searches.
        for (const auto& item : container->mainContext().fetch<PassItem>()) {
            if (item->order == 77)
                view->viewModel().setSelectedID(item->id);
        }
        spinUntilIdle(clock, watch);

        const bool goals = size.records <= 10'000;
        char goal[64];
        std::printf("Passwords screen, %d sealed logins (median of %d runs, ms):\n", size.records, size.runs);
        std::snprintf(goal, sizeof goal, goals ? "goal < %.0f" : "no goal", firstListGoalMs);
        printLine("first list drawn (store just opened)", median(painted), goal);
        printRaw("raw: fetch, sections, texts of the rows shown", median(rawFirst), median(painted));
        printLine("idle again", median(idle), goal);
        met = met && (!goals || (median(painted) < firstListGoalMs && median(idle) < firstListGoalMs));
        for (const Search& search : searches) {
            const auto typed = bench.searchLetter(*view, search, size.runs);
            if (!typed) {
                std::fprintf(stderr, "The list was not repainted after a search letter\n");
                return 1;
            }
            const auto raw = bench.searchBaseline(path, search, size.runs);
            std::snprintf(goal, sizeof goal, goals ? "goal < %.0f" : "no goal", searchGoalMs);
            printLine(search.label, median(*typed), goal);
            printRaw("raw: filteredItems alone", median(raw), median(*typed));
            met = met && (!goals || median(*typed) < searchGoalMs);
        }
        view->hide();
        std::fflush(stdout);
    }
    return met ? 0 : 1;
}
