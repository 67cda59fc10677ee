// The notes list model over a store file of 10,000 sealed notes (two in five in one of four groups,
// one in fifty in "Recently Deleted"), each figure beside the same work done by hand, without the
// model, in the same run:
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
//   text to the list repainted.
#include "IsolatedBench.h"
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
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int noteCount = 10'000;
constexpr int runs = 9;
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
    { "search \"s\" -> \"se\" (most notes stay)", QStringLiteral("s"), QStringLiteral("se") },
    { "search \"7\" -> \"77\" (a few stay, every body read)", QStringLiteral("7"), QStringLiteral("77") },
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double elapsedMs(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e6;
}

void fill(const QString& path)
{
    static const char* const words[] = { "groceries", "meeting", "travel", "recipe", "ideas", "books" };
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    std::vector<std::shared_ptr<NoteGroup>> groups;
    for (const char* name : { "Work", "Family", "Finance", "Travel" }) {
        groups.push_back(std::make_shared<NoteGroup>(encryptString(QString::fromLatin1(name)), Clock::now(),
                                                     static_cast<qint64>(groups.size())));
        context.insert(groups.back());
    }
    for (int i = 0; i < noteCount; ++i) {
        const QString title = QStringLiteral("%1 %2").arg(QLatin1String(words[i % 6])).arg(i);
        const QString body = QStringLiteral("Line one of note %1, about %2.\nA second line with more words in it, "
                                            "as notes have.\nAnd a third one to close it.")
                                 .arg(i)
                                 .arg(QLatin1String(words[(i / 6) % 6]));
        std::optional<Timestamp> deletedAt;
        if (i % 50 == 7)
            deletedAt = Clock::now();
        context.insert(std::make_shared<Note>(encryptString(title), encryptString(body),
                                              i % 5 < 2 ? groups[static_cast<std::size_t>(i / 5 % 4)] : nullptr,
                                              Clock::now(), deletedAt, i));
    }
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
std::vector<double> searchRaw(const QString& path, const Search& search)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    const auto notes = container->mainContext().fetch<Note>();
    std::vector<QString> titles;
    std::vector<QString> bodies;
    for (const auto& note : notes) {
        titles.push_back(SealedText::open(*note->encryptedInfo).value_or(QString()).toLower());
        bodies.push_back(SealedText::open(note->encryptedNote).value_or(QString()).toLower());
    }
    std::vector<double> times;
    static volatile std::size_t found = 0;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QString query = search.to.trimmed().toLower();
        std::vector<std::shared_ptr<Note>> kept;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (!notes[i]->deletedAt && (titles[i].contains(query) || bodies[i].contains(query)))
                kept.push_back(notes[i]);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->order > b->order; });
        found = found + kept.size();
        if (run > 0)
            times.push_back(elapsedMs(clock));
    }
    return times;
}

// After this long with no event delivered, the queue counts as empty from the last delivery on.
constexpr double quietMs = 100;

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

// Counts the events delivered anywhere, and notes a paint of one widget once armed.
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

// One more letter typed into the search field of a shown screen whose texts are opened: each run
// goes back to the shorter text (untimed) and types the letter again.
std::optional<std::vector<double>> searchLetter(NotesView& view, const Search& search)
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
    QObject::disconnect(repainted);
    view.searchField()->clear();
    return times;
}

void printScreen(const char* label, double ms, const char* baseline, double without)
{
    std::printf("  %-50s %8.2f\n", label, ms);
    std::printf("    %-48s %8.2f   (screen %.1fx)\n", baseline, without, without > 0 ? ms / without : 0.0);
}

void printLine(const char* label, double ms, double raw)
{
    std::printf("  %-50s %8.2f\n", label, ms);
    std::printf("    %-48s %8.2f   (model %.1fx)\n", "raw: the same work without the model", raw,
                raw > 0 ? ms / raw : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);
    defaultMessages = qInstallMessageHandler(withoutSizeHintNoise);
    // The layers clear the key when made: the vault is unlocked after them.
    Shell shell;
    currentVaultKey.store(SymmetricKey::random());

    const QString path = home.filePath(QStringLiteral("Vault.sqlite"));
    fill(path);

    std::vector<double> model, raw, painted, idle;
    for (int run = 0; run <= runs; ++run) {
        const double withModel = openWithModel(path);
        const double byHand = openRaw(path);
        const std::optional<FirstList> screen = firstList(shell, path);
        if (!screen) {
            std::fprintf(stderr, "The notes list was not drawn\n");
            return 1;
        }
        if (run == 0)
            continue;
        model.push_back(withModel);
        raw.push_back(byHand);
        painted.push_back(screen->painted);
        idle.push_back(screen->idle);
    }
    std::printf("Notes list model, %d sealed notes (median of %d runs, ms):\n", noteCount, runs);
    printLine("open: fetch, sections, texts of the rows shown", median(model), median(raw));
    std::vector<double> modelSearches;
    for (const Search& search : searches) {
        modelSearches.push_back(median(searchWithModel(path, search)));
        printLine(search.label, modelSearches.back(), median(searchRaw(path, search)));
    }

    std::printf("Notes screen, %d sealed notes (median of %d runs, ms):\n", noteCount, runs);
    printScreen("first list drawn (store just opened)", median(painted), "without widgets: the model's open above",
                median(model));
    printScreen("idle again", median(idle), "without widgets: the model's open above", median(model));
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
    for (std::size_t i = 0; i < std::size(searches); ++i) {
        const auto typed = searchLetter(*view, searches[i]);
        if (!typed) {
            std::fprintf(stderr, "The notes list was not repainted after a search letter\n");
            return 1;
        }
        printScreen(searches[i].label, median(*typed), "without widgets: the model's sections above", modelSearches[i]);
    }
    view->hide();
    std::fflush(stdout);
    return 0;
}
