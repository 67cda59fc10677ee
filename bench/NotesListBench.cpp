// The notes list model over a store file of 10,000 and of 100,000 sealed notes with the lengths real
// ones have (RealisticVault: two in five in one of four groups, one in fifty in "Recently Deleted"),
// each figure beside the same work done by hand, without the model, in the same run:
// - open: from an unlocked vault whose store was just opened (nothing fetched, no text opened) to the
//   sections made and the titles and previews of the rows that fit on screen opened; beside it the
//   fetch, the filtering, sorting and grouping, and the same texts opened straight from the store;
// - one more search letter, warm (every text already opened once): the sections for the longer
//   search text; beside it the same filter over plain vectors of the opened, lower-cased texts.
// Interleaved runs; the first of each kind only warms up. Prints the medians in milliseconds and
// how many times the raw work the model takes.
// Then the notes screen over the same store, beside the model's figures of the same run:
// - first list drawn: from the store just opened to the screen made, shown and the list's rows
//   painted; then idle again, until the event queue is empty after that first frame;
// - one more search letter, warm and with a note shown in the editor: from the search field's new
//   text to the list repainted; beside it, each run right after the screen's, the plain-text search
//   above; then the memory the screen's opened texts hold, as the allocator counts it.
// - the first search letter after unlock, cold: the screen made over the store just opened and
//   shown, then a letter typed at once; the longest single pass of the event loop from the letter
//   until the results are listed and the queue is empty, and when the last listing happened; the
//   notes listed must be exactly those the plain-text search finds.
// Goals for the screen's letter: under 16 ms at 10,000, under 50 ms at 100,000, and at most twice
// the plain-text search; the cold letter's longest pass under 50 ms. Prints medians with their ranges; an argument
// measures only that size.
#include "IsolatedBench.h"
#include "RealisticVault.h"
#include "ScreenBench.h"
#include "app/shell/AppModel.h"
#include "app/shell/ScreenRegistry.h"
#include "features/notes/NoteListModel.h"
#include "features/notes/NotesView.h"
#include "features/notes/NotesViewModel.h"
#include "support/FakeAppLayers.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using ScreenBench::allocated;
using ScreenBench::elapsedMs;
using ScreenBench::EventWatch;
using ScreenBench::longestPassUntilQuiet;
using ScreenBench::median;
using ScreenBench::quietMs;
using ScreenBench::reportOpenedTexts;
using ScreenBench::spinUntil;
using ScreenBench::spinUntilIdle;
using ScreenBench::Spread;
using ScreenBench::spread;

int noteCount = 10'000;
int runs = 9;
constexpr double searchGoalMs = 16;
constexpr double searchGoalLargeMs = 50;
constexpr double searchGoalRatio = 2;
constexpr double coldLetterGoalMs = 50;
// Rows of a list column at the main window's first size.
constexpr int visibleRows = 20;

const SidebarSelection vault = SidebarSelection::vault(VaultSection::notes);

struct Search
{
    const char* label;
    QString from;
    QString to;
};
const Search searches[] = {
    { "search \"s\" -> \"sc\" (every note stays, most by the body)", QStringLiteral("s"), QStringLiteral("sc") },
    { "search \"7\" -> \"77\" (a few stay, every body read)", QStringLiteral("7"), QStringLiteral("77") },
};

void fill(const QString& path)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    RealisticVault::insertNotes(context, noteCount, RealisticVault::insertNoteGroups(context));
    context.save();
}

// The model: fetch, sections, and the texts of the rows on screen.
double openWithModel(const QString& path)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    QElapsedTimer clock;
    clock.start();
    NotesViewModel model { ScanRecognizer {} };
    const auto sections = model.sections(context.fetch<Note>(), context.fetch<NoteGroup>(), vault);
    static volatile qsizetype opened = 0;
    int left = visibleRows;
    for (const auto& section : sections) {
        for (std::size_t i = 0; i < section.items.size() && left > 0; ++i, --left)
            opened = opened + model.title(*section.items[i]).size() + model.preview(*section.items[i]).size();
    }
    return elapsedMs(clock);
}

// The same by hand: fetch, keep the live notes, sort, group, and open the same texts directly.
double openRaw(const QString& path)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    QElapsedTimer clock;
    clock.start();
    auto notes = context.fetch<Note>();
    auto groups = context.fetch<NoteGroup>();
    std::erase_if(notes, [](const auto& note) { return note->deletedAt.has_value(); });
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a->order > b->order; });
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    QHash<QUuid, std::vector<std::shared_ptr<Note>>> byGroup;
    std::vector<std::shared_ptr<Note>> ungrouped;
    for (const auto& note : notes)
        (note->group ? byGroup[note->group->id] : ungrouped).push_back(note);
    static volatile qsizetype opened = 0;
    std::vector<std::shared_ptr<Note>> shown;
    for (const auto& group : groups) {
        opened = opened + group->decryptedName().size();
        for (const auto& note : byGroup[group->id])
            shown.push_back(note);
    }
    shown.insert(shown.end(), ungrouped.begin(), ungrouped.end());
    for (int i = 0; i < visibleRows && i < int(shown.size()); ++i) {
        const auto& note = *shown[static_cast<std::size_t>(i)];
        QString preview = SealedText::open(note.encryptedNote).value_or(QString());
        preview.replace(u'\n', u' ');
        opened = opened + SealedText::open(*note.encryptedInfo).value_or(QString()).size() + preview.trimmed().size();
    }
    return elapsedMs(clock);
}

// One more letter, every text opened before: the sections for the longer text.
std::vector<double> searchWithModel(const QString& path, const Search& search)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    const auto notes = context.fetch<Note>();
    const auto groups = context.fetch<NoteGroup>();
    NotesViewModel model { ScanRecognizer {} };
    // Opens every title and body once.
    model.setSearchText(QStringLiteral("\x01"));
    model.sections(notes, groups, vault);
    std::vector<double> times;
    static volatile std::size_t found = 0;
    for (int run = 0; run <= runs; ++run) {
        model.setSearchText(search.from);
        model.sections(notes, groups, vault);
        QElapsedTimer clock;
        clock.start();
        model.setSearchText(search.to);
        found = found + model.sections(notes, groups, vault).size();
        if (run > 0)
            times.push_back(elapsedMs(clock));
    }
    return times;
}

// The same filter over the opened, lower-cased texts kept in plain vectors, then sorted.
class PlainSearch
{
public:
    explicit PlainSearch(const QString& path)
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        m_notes = container->mainContext().fetch<Note>();
        for (const auto& note : m_notes) {
            m_titles.push_back(SealedText::open(*note->encryptedInfo).value_or(QString()).toLower());
            m_bodies.push_back(SealedText::open(note->encryptedNote).value_or(QString()).toLower());
        }
    }

    // How many notes outside "Recently Deleted" match.
    int count(const QString& text) const
    {
        const QString query = text.trimmed().toLower();
        int found = 0;
        for (std::size_t i = 0; i < m_notes.size(); ++i) {
            if (!m_notes[i]->deletedAt && (m_titles[i].contains(query) || m_bodies[i].contains(query)))
                ++found;
        }
        return found;
    }

    double run(const QString& text)
    {
        QElapsedTimer clock;
        clock.start();
        const QString query = text.trimmed().toLower();
        std::vector<std::shared_ptr<Note>> kept;
        for (std::size_t i = 0; i < m_notes.size(); ++i) {
            if (!m_notes[i]->deletedAt && (m_titles[i].contains(query) || m_bodies[i].contains(query)))
                kept.push_back(m_notes[i]);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->order > b->order; });
        static volatile std::size_t found = 0;
        found = found + kept.size();
        return elapsedMs(clock);
    }

private:
    std::vector<std::shared_ptr<Note>> m_notes;
    std::vector<QString> m_titles;
    std::vector<QString> m_bodies;
};

std::vector<double> searchRaw(PlainSearch& plain, const Search& search)
{
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        const double ms = plain.run(search.to);
        if (run > 0)
            times.push_back(ms);
    }
    return times;
}

// What the screen is given by the main window; made once, before the vault is unlocked.
struct Shell
{
    Shell() { toolBar.resize(1280, 40); }

    std::unique_ptr<NotesView> makeView(ModelContext& context)
    {
        auto view = std::make_unique<NotesView>(ScreenEnvironment { *app, *services, context, &toolBar }, vault,
                                                ScanRecognizer {});
        // The detail area of a main window at its first size.
        view->resize(1040, 740);
        return view;
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;
};

struct FirstList
{
    double painted = 0;
    double idle = 0;
};

std::optional<FirstList> firstList(Shell& shell, const QString& path)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    EventWatch watch;
    QElapsedTimer clock;
    clock.start();
    auto view = shell.makeView(container->mainContext());
    watch.watchPaintOf(view->list()->viewport());
    view->show();
    const std::optional<double> painted = spinUntil(clock, [&] { return watch.painted; });
    if (!painted || view->listModel().rowCount() == 0)
        return std::nullopt;
    FirstList result { *painted, spinUntilIdle(clock, watch) };
    view->hide();
    return result;
}

struct ColdLetter
{
    // The longest pass of the event loop, the letter's own included.
    double longestPass = 0;
    // When the rows were last listed anew, from the letter.
    double listed = 0;
    int rows = 0;
};

ColdLetter coldLetter(Shell& shell, const QString& path, const QString& letter)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto view = shell.makeView(container->mainContext());
    view->show();
    QCoreApplication::processEvents();
    ColdLetter result;
    QElapsedTimer clock;
    // The rows are made again, or only repainted when the same notes stay listed.
    const auto listed = [&] { result.listed = elapsedMs(clock); };
    const QMetaObject::Connection connection
        = QObject::connect(&view->listModel(), &QAbstractItemModel::modelReset, listed);
    const QMetaObject::Connection repainted
        = QObject::connect(&view->listModel(), &QAbstractItemModel::dataChanged, listed);
    clock.start();
    view->searchField()->setText(letter);
    result.longestPass = longestPassUntilQuiet(clock, quietMs, elapsedMs(clock));
    QObject::disconnect(connection);
    QObject::disconnect(repainted);
    result.rows = view->listModel().itemCount();
    view->hide();
    return result;
}

struct Typed
{
    std::vector<double> screen;
    std::vector<double> plain;
};

// One more letter typed into the search field of a shown screen whose texts are opened: each run
// goes back to the shorter text (untimed), types the letter again, then times the plain search of
// the same text.
std::optional<Typed> searchLetter(NotesView& view, const Search& search, PlainSearch& plain)
{
    EventWatch watch;
    // The rows are made again, or only repainted when the same notes stay listed.
    bool reset = false;
    const auto rowsMade = [&] {
        reset = true;
        watch.watchPaintOf(view.list()->viewport());
    };
    const QMetaObject::Connection connection
        = QObject::connect(&view.listModel(), &QAbstractItemModel::modelReset, rowsMade);
    const QMetaObject::Connection repainted
        = QObject::connect(&view.listModel(), &QAbstractItemModel::dataChanged, rowsMade);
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
    QObject::disconnect(repainted);
    view.searchField()->clear();
    return times;
}

void printScreen(const char* label, double ms, const char* baseline, double without)
{
    std::printf("  %-50s %8.2f\n", label, ms);
    std::printf("    %-48s %8.2f   (screen %.1fx)\n", baseline, without, without > 0 ? ms / without : 0.0);
}

void printSpread(const char* label, const Spread& ms, const char* goal)
{
    std::printf("  %-50s %8.2f   [%.2f-%.2f]   %s\n", label, ms.median, ms.low, ms.high, goal);
}

void printRawSpread(const char* label, const Spread& ms, double ours)
{
    std::printf("    %-48s %8.2f   [%.2f-%.2f]   (screen %.2fx)\n", label, ms.median, ms.low, ms.high,
                ms.median > 0 ? ours / ms.median : 0.0);
}

void printLine(const char* label, double ms, double raw)
{
    std::printf("  %-50s %8.2f\n", label, ms);
    std::printf("    %-48s %8.2f   (model %.1fx)\n", "raw: the same work without the model", raw,
                raw > 0 ? ms / raw : 0.0);
}

// Every figure for one size; false when a goal was missed.
bool measure(Shell& shell, const QString& path)
{
    fill(path);

    std::vector<double> model, raw, painted, idle;
    for (int run = 0; run <= runs; ++run) {
        const double withModel = openWithModel(path);
        const double byHand = openRaw(path);
        const std::optional<FirstList> screen = firstList(shell, path);
        if (!screen) {
            std::fprintf(stderr, "The notes list was not drawn\n");
            std::exit(1);
        }
        if (run == 0)
            continue;
        model.push_back(withModel);
        raw.push_back(byHand);
        painted.push_back(screen->painted);
        idle.push_back(screen->idle);
    }
    PlainSearch plain(path);
    std::printf("Notes list model, %d sealed notes (median of %d runs, ms):\n", noteCount, runs);
    printLine("open: fetch, sections, texts of the rows shown", median(model), median(raw));
    std::vector<double> modelSearches;
    for (const Search& search : searches) {
        modelSearches.push_back(median(searchWithModel(path, search)));
        printLine(search.label, modelSearches.back(), median(searchRaw(plain, search)));
    }

    std::printf("Notes screen, %d sealed notes (median of %d runs, ms):\n", noteCount, runs);
    printScreen("first list drawn (store just opened)", median(painted), "without widgets: the model's open above",
                median(model));
    printScreen("idle again", median(idle), "without widgets: the model's open above", median(model));
    bool met = true;
    for (const Search& search : searches) {
        std::vector<double> longest, listed;
        for (int run = 0; run <= runs; ++run) {
            const ColdLetter cold = coldLetter(shell, path, search.from);
            if (cold.rows != plain.count(search.from)) {
                std::fprintf(stderr, "The cold letter listed %d notes where %d match\n", cold.rows,
                             plain.count(search.from));
                std::exit(1);
            }
            if (run == 0)
                continue;
            longest.push_back(cold.longestPass);
            listed.push_back(cold.listed);
        }
        char label[96];
        std::snprintf(label, sizeof label, "cold first letter \"%s\": longest pass", qPrintable(search.from));
        char coldGoal[32];
        std::snprintf(coldGoal, sizeof coldGoal, "goal < %.0f", coldLetterGoalMs);
        const Spread pass = spread(longest);
        printSpread(label, pass, coldGoal);
        printSpread("  listed after", spread(listed), "");
        met = met && pass.median < coldLetterGoalMs;
    }
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto view = shell.makeView(container->mainContext());
    view->show();
    QElapsedTimer clock;
    clock.start();
    EventWatch watch;
    spinUntilIdle(clock, watch);
    // While typing, a note is shown in the editor; this one matches both searches.
    for (const auto& note : container->mainContext().fetch<Note>()) {
        if (note->order == 77)
            view->viewModel().setSelectedID(note->id);
    }
    spinUntilIdle(clock, watch);
    const double letterGoal = noteCount <= 10'000 ? searchGoalMs : searchGoalLargeMs;
    char goal[64];
    std::snprintf(goal, sizeof goal, "goal < %.0f, < %.0fx plain", letterGoal, searchGoalRatio);
    for (std::size_t i = 0; i < std::size(searches); ++i) {
        const auto typed = searchLetter(*view, searches[i], plain);
        if (!typed) {
            std::fprintf(stderr, "The notes list was not repainted after a search letter\n");
            std::exit(1);
        }
        const Spread screen = spread(typed->screen);
        const Spread byHand = spread(typed->plain);
        printSpread(searches[i].label, screen, goal);
        printRawSpread("plain-text search of the same texts", byHand, screen.median);
        std::printf("    %-48s %8.2f   (screen %.1fx)\n", "without widgets: the model's sections above",
                    modelSearches[i], modelSearches[i] > 0 ? screen.median / modelSearches[i] : 0.0);
        met = met && screen.median < letterGoal && screen.median <= searchGoalRatio * byHand.median;
    }
    reportOpenedTexts(view->viewModel().textCache());
    view->hide();
    std::fflush(stdout);
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);
    ScreenBench::quietSizeHintWarnings();
    // The layers clear the key when made: the vault is unlocked after them.
    Shell shell;
    currentVaultKey.store(SymmetricKey::random());

    std::vector<int> counts = { 10'000, 100'000 };
    if (argc > 1)
        counts = { QByteArray(argv[1]).toInt() };
    bool met = true;
    for (const int count : counts) {
        noteCount = count;
        runs = count > 10'000 ? 5 : 9;
        met = measure(shell, home.filePath(QStringLiteral("Vault-%1.sqlite").arg(count))) && met;
    }
    return met ? 0 : 1;
}
