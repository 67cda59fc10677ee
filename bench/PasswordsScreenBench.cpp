// The passwords screen over a store file of 10,000 and of 100,000 sealed logins with the lengths
// real ones have (RealisticVault: some in groups, some with two-factor accounts, some in "Recently
// Deleted"), each figure beside the same work without widgets in the same run:
// - first list drawn: from an unlocked vault whose store was just opened (nothing fetched, no text
//   opened) to the screen made, shown and the list's visible rows painted; beside it the fetch, the
//   sections and the opening of the texts of the rows that fit on screen;
// - idle again: until the event queue is empty after that first frame;
// - one more search letter, warm (the texts already opened) and with a login selected: from the
//   search field's new text to the list repainted; beside it, each run right after the screen's,
//   the same search over plain vectors of the opened, lower-cased texts (filtered in the same
//   order, then sorted as the list is), and the view model's filtering alone;
// - the first search letter after unlock, cold: the screen made over a store just opened, its
//   list loaded (no search text opened yet), then a letter typed at once; the longest single pass
//   of the event loop from the letter until the results are listed and the queue is empty (what
//   the user feels as a freeze), and when the last listing happened; the rows listed must be
//   exactly those the plain-text search finds;
// - the memory the screen's opened texts hold once searched, as the allocator counts it.
// Interleaved runs; the first of each kind only warms up. Prints the medians in milliseconds with
// their ranges. Goals: first list drawn and idle again under 500 ms at 10,000; a search letter
// under 16 ms at 10,000 and under 50 ms at 100,000, and at most twice the plain-text search; the
// cold letter's longest pass under 50 ms.
// Arguments: a number of logins to measure only that size; "search" to leave out the first list.
#include "IsolatedBench.h"
#include "RealisticVault.h"
#include "ScreenBench.h"
#include "app/shell/AppModel.h"
#include "app/shell/ScreenRegistry.h"
#include "features/passwords/PasswordListModel.h"
#include "features/passwords/PasswordRowDelegate.h"
#include "features/passwords/PasswordsView.h"
#include "features/passwords/PasswordsViewModel.h"
#include "support/FakeAppLayers.h"
#include "support/IsolatedHome.h"
#include "vault/crypto/SealedText.h"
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

using ScreenBench::allocated;
using ScreenBench::elapsedMs;
using ScreenBench::EventWatch;
using ScreenBench::longestPassUntilQuiet;
using ScreenBench::reportOpenedTexts;
using ScreenBench::median;
using ScreenBench::Spread;
using ScreenBench::spread;
using ScreenBench::quietMs;
using ScreenBench::spinUntil;
using ScreenBench::spinUntilIdle;

constexpr double firstListGoalMs = 500;
constexpr double searchGoalMs = 16;
constexpr double searchGoalLargeMs = 50;
// The screen's letter against the plain-text search of the same texts.
constexpr double searchGoalRatio = 2;
constexpr double coldLetterGoalMs = 50;

struct Size
{
    int records;
    int runs;
};
constexpr Size sizes[] = { { 10'000, 9 }, { 100'000, 5 } };

void fill(const QString& path, int count)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    RealisticVault::insertLogins(context, count, RealisticVault::insertPasswordGroups(context));
    context.save();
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
    { "search \"e\" -> \"ex\" (every login stays)", QStringLiteral("e"), QStringLiteral("ex") },
    { "search \"7\" -> \"77\" (a few stay)", QStringLiteral("7"), QStringLiteral("77") },
};

// The logins' searched fields opened once into plain vectors, lower-cased: what a search over
// texts kept in the clear has to do.
class PlainSearch
{
public:
    explicit PlainSearch(std::vector<std::shared_ptr<PassItem>> items)
        : m_items(std::move(items))
    {
        const auto open = [](const std::optional<QByteArray>& sealed) {
            return sealed ? SealedText::open(*sealed).value_or(QString()).toLower() : QString();
        };
        for (const auto& item : m_items) {
            m_services.push_back(open(item->encryptedService));
            m_nicknames.push_back(open(item->encryptedNickname));
            m_usernames.push_back(open(item->encryptedUsername));
        }
    }

    // How many logins outside "Recently Deleted" match.
    int count(const QString& text) const
    {
        const QString query = text.trimmed().toLower();
        int found = 0;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (!m_items[i]->deletedAt
                && (m_services[i].contains(query) || m_nicknames[i].contains(query) || m_usernames[i].contains(query)))
                ++found;
        }
        return found;
    }

    // The logins outside "Recently Deleted" that match, in the list's order.
    double run(const QString& text)
    {
        QElapsedTimer clock;
        clock.start();
        const QString query = text.trimmed().toLower();
        std::vector<std::shared_ptr<PassItem>> kept;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (!m_items[i]->deletedAt
                && (m_services[i].contains(query) || m_nicknames[i].contains(query) || m_usernames[i].contains(query)))
                kept.push_back(m_items[i]);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->order > b->order; });
        static volatile std::size_t found = 0;
        found = found + kept.size();
        return elapsedMs(clock);
    }

private:
    std::vector<std::shared_ptr<PassItem>> m_items;
    std::vector<QString> m_services;
    std::vector<QString> m_nicknames;
    std::vector<QString> m_usernames;
};

struct ColdLetter
{
    // The longest pass of the event loop, the letter's own included.
    double longestPass = 0;
    // When the rows were last listed anew, from the letter.
    double listed = 0;
    int rows = 0;
};

struct Typed
{
    std::vector<double> screen;
    std::vector<double> plain;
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

    // A screen over the store just opened, loaded without any search; then `letter` typed at once.
    std::optional<ColdLetter> coldLetter(const QString& path, const QString& letter)
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        auto view = makeView(container->mainContext());
        QElapsedTimer clock;
        clock.start();
        view->show();
        if (!spinUntil(clock, [&] { return !view->isLoading() && view->listModel().rowCount() > 0; }))
            return std::nullopt;
        ColdLetter result;
        QElapsedTimer letterClock;
        const QMetaObject::Connection connection = QObject::connect(&view->listModel(), &QAbstractItemModel::modelReset,
                                                                    [&] { result.listed = elapsedMs(letterClock); });
        letterClock.start();
        view->searchField()->setText(letter);
        result.longestPass = longestPassUntilQuiet(letterClock, quietMs, elapsedMs(letterClock));
        QObject::disconnect(connection);
        result.rows = view->listModel().itemCount();
        view->hide();
        return result;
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
    // run goes back to the shorter text (untimed), types the letter again, then times the plain
    // search of the same text.
    std::optional<Typed> searchLetter(PasswordsView& view, const Search& search, int runs, PlainSearch& plain)
    {
        EventWatch watch;
        bool reset = false;
        const QMetaObject::Connection connection
            = QObject::connect(&view.listModel(), &QAbstractItemModel::modelReset, [&] {
                  reset = true;
                  watch.watchPaintOf(view.list()->viewport());
              });
        Typed times;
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
            const double byHand = plain.run(search.to);
            if (run > 0) {
                times.screen.push_back(*painted);
                times.plain.push_back(byHand);
            }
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

void printSpread(const char* label, const Spread& ms, const char* goal)
{
    std::printf("  %-46s %9.2f   [%.2f-%.2f]   %s\n", label, ms.median, ms.low, ms.high, goal);
}

void printRawSpread(const char* label, const Spread& ms, double ours)
{
    std::printf("    %-44s %9.2f   [%.2f-%.2f]   (screen %.2fx)\n", label, ms.median, ms.low, ms.high,
                ms.median > 0 ? ours / ms.median : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);
    ScreenBench::quietSizeHintWarnings();

    std::vector<Size> chosen(std::begin(sizes), std::end(sizes));
    bool firstLists = true;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "search") {
            firstLists = false;
            continue;
        }
        const int records = QByteArray(argv[i]).toInt();
        chosen = { { records, records > 10'000 ? 5 : 9 } };
    }

    Bench bench;
    bool met = true;
    for (const Size& size : chosen) {
        const QString path = home.filePath(QStringLiteral("Vault-%1.sqlite").arg(size.records));
        fill(path, size.records);

        std::vector<double> painted, idle, rawFirst;
        for (int run = 0; firstLists && run <= size.runs; ++run) {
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
        if (firstLists) {
            std::snprintf(goal, sizeof goal, goals ? "goal < %.0f" : "no goal", firstListGoalMs);
            printLine("first list drawn (store just opened)", median(painted), goal);
            printRaw("raw: fetch, sections, texts of the rows shown", median(rawFirst), median(painted));
            printLine("idle again", median(idle), goal);
            met = met && (!goals || (median(painted) < firstListGoalMs && median(idle) < firstListGoalMs));
        }
        PlainSearch plain(container->mainContext().fetch<PassItem>());
        for (const Search& search : searches) {
            std::vector<double> longest, listed;
            for (int run = 0; run <= size.runs; ++run) {
                const std::optional<ColdLetter> cold = bench.coldLetter(path, search.from);
                if (!cold) {
                    std::fprintf(stderr, "The list was not loaded\n");
                    return 1;
                }
                if (cold->rows != plain.count(search.from)) {
                    std::fprintf(stderr, "The cold letter listed %d logins where %d match\n", cold->rows,
                                 plain.count(search.from));
                    return 1;
                }
                if (run == 0)
                    continue;
                longest.push_back(cold->longestPass);
                listed.push_back(cold->listed);
            }
            char label[96];
            std::snprintf(label, sizeof label, "cold first letter \"%s\": longest pass", qPrintable(search.from));
            std::snprintf(goal, sizeof goal, "goal < %.0f", coldLetterGoalMs);
            const Spread pass = spread(longest);
            printSpread(label, pass, goal);
            printSpread("  listed after", spread(listed), "");
            met = met && pass.median < coldLetterGoalMs;
        }
        const double letterGoal = goals ? searchGoalMs : searchGoalLargeMs;
        for (const Search& search : searches) {
            const auto typed = bench.searchLetter(*view, search, size.runs, plain);
            if (!typed) {
                std::fprintf(stderr, "The list was not repainted after a search letter\n");
                return 1;
            }
            const auto raw = bench.searchBaseline(path, search, size.runs);
            const Spread screen = spread(typed->screen);
            const Spread byHand = spread(typed->plain);
            std::snprintf(goal, sizeof goal, "goal < %.0f, < %.0fx plain", letterGoal, searchGoalRatio);
            printSpread(search.label, screen, goal);
            printRawSpread("plain-text search of the same texts", byHand, screen.median);
            printRaw("raw: filteredItems alone", median(raw), screen.median);
            met = met && screen.median < letterGoal && screen.median <= searchGoalRatio * byHand.median;
        }
        reportOpenedTexts(view->viewModel().textCache());
        view->hide();
        std::fflush(stdout);
    }
    return met ? 0 : 1;
}
