// The notes list model over a store file of 10,000 sealed notes (two in five in one of four groups,
// one in fifty in "Recently Deleted"), each figure beside the same work done by hand, without the
// model, in the same run:
// - open: from an unlocked vault whose store was just opened (nothing fetched, no text opened) to the
//   sections made and the titles and previews of the rows that fit on screen opened; beside it the
//   fetch, the filtering, sorting and grouping, and the same texts opened straight from the store;
// - one more search letter, warm (every text already opened once): the sections for the longer
//   search text; beside it the same filter over plain vectors of the opened, lower-cased texts.
// Interleaved runs; the first of each kind only warms up. Prints the medians in milliseconds and
// how many times the raw work the model takes. The screen drawn comes later, with its widgets.
#include "IsolatedBench.h"
#include "features/notes/NotesViewModel.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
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
        for (std::size_t i = 0; i < section.notes.size() && left > 0; ++i, --left)
            opened = opened + model.title(*section.notes[i]).size() + model.preview(*section.notes[i]).size();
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
    QCoreApplication application(argc, argv);
    currentVaultKey.store(SymmetricKey::random());

    const QString path = home.filePath(QStringLiteral("Vault.sqlite"));
    fill(path);

    std::vector<double> model, raw;
    for (int run = 0; run <= runs; ++run) {
        const double withModel = openWithModel(path);
        const double byHand = openRaw(path);
        if (run == 0)
            continue;
        model.push_back(withModel);
        raw.push_back(byHand);
    }
    std::printf("Notes list model, %d sealed notes (median of %d runs, ms):\n", noteCount, runs);
    printLine("open: fetch, sections, texts of the rows shown", median(model), median(raw));
    for (const Search& search : searches)
        printLine(search.label, median(searchWithModel(path, search)), median(searchRaw(path, search)));
    std::fflush(stdout);
    return 0;
}
