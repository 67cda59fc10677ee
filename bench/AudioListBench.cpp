// The audio screen's list over 10,000 and 100,000 items, beside the notes screen over a store of as
// many notes, in the same run. The audio lists hold what a user's do: recordings named by their date
// ("Recording 12 March 2026 at 09:41") and, one in eight, imported files under their names; lengths
// from seconds to an hour; two in five in one of four groups; one in fifty in the trash lists. Only
// the five sealed lists are written: listing opens no audio file.
// - first list drawn: from an audio library just made, as after an unlock (its five lists read),
//   to the screen made, shown and the list's rows painted; then idle again, until the event queue
//   is empty after that first frame. Beside it, by hand: the same five files opened and parsed and
//   the same sections built with plain loops; and, without widgets, the library read and the
//   model's sections. The notes screen's first list is measured as the notes bench does, from its
//   store just opened.
// - one more search letter, warm: from the search field's new text to the list repainted, and to
//   the queue empty again; beside it, each run right after the screen's, the same case-insensitive
//   filter over plain, lower-cased texts, and the model's sections alone. The same letters go to
//   the notes screen.
// Goal: the audio screen's first list and letter no slower than the notes screen's for the same
// count; only printed. Interleaved runs; the first of each kind only warms up. Prints medians with
// their ranges in milliseconds; an argument measures only that size. Exits non-zero only when a
// screen lists other items than the work by hand finds.
#include "IsolatedBench.h"
#include "RealisticVault.h"
#include "ScreenBench.h"
#include "app/shell/AppModel.h"
#include "app/shell/ScreenRegistry.h"
#include "common/AtomicFile.h"
#include "common/SecureWipe.h"
#include "common/Timestamp.h"
#include "common/UuidText.h"
#include "features/audio/AudioListModel.h"
#include "features/audio/AudioView.h"
#include "features/audio/AudioViewModel.h"
#include "features/notes/NoteListModel.h"
#include "features/notes/NotesView.h"
#include "features/notes/NotesViewModel.h"
#include "services/audio/player/AudioPlayback.h"
#include "support/FakeAppLayers.h"
#include "support/FakeAudioInput.h"
#include "support/FakeMicrophonePermission.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioGroup.h"
#include "vault/files/AudioItem.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/records/Note.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QTemporaryDir>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using ScreenBench::elapsedMs;
using ScreenBench::EventWatch;
using ScreenBench::quietMs;
using ScreenBench::spinUntil;
using ScreenBench::spinUntilIdle;
using ScreenBench::Spread;
using ScreenBench::spread;

int itemCount = 10'000;
int runs = 9;

const SidebarSelection audioVault = SidebarSelection::vault(VaultSection::audio);
const SidebarSelection notesVault = SidebarSelection::vault(VaultSection::notes);

struct Search
{
    const char* label;
    QString from;
    QString to;
};
// The same letters on both screens: the first keeps nearly everything, the second a few.
const Search searches[] = {
    { "search \"r\" -> \"re\" (nearly all stay)", QStringLiteral("r"), QStringLiteral("re") },
    { "search \"7\" -> \"77\" (a few stay)", QStringLiteral("7"), QStringLiteral("77") },
};

// Spread like a hash, so that neighbours differ.
std::uint32_t mix(int i, std::uint32_t salt)
{
    std::uint32_t x = std::uint32_t(i) * 2654435761u ^ (salt * 40503u + 0x9e3779b9u);
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return x;
}

bool isImported(int i)
{
    return i % 8 == 5;
}

// A recording every 47 minutes or so, oldest first, as the lists store them.
QString recordingTitle(int i)
{
    static const QDateTime start(QDate(2017, 3, 1), QTime(8, 0), Qt::UTC);
    const QDateTime when = start.addSecs(qint64(i) * 47 * 60 + qint64(mix(i, 30) % 600));
    return QStringLiteral("Recording %1").arg(QLocale::c().toString(when, QStringLiteral("d MMMM yyyy 'at' hh:mm")));
}

// Names of imported files, without their extension.
QString importedTitle(int i)
{
    using RealisticVault::word;
    switch (mix(i, 31) % 4) {
    case 0:
        return QStringLiteral("Interview with the %1 %2 team - part %3").arg(word(i, 32), word(i, 33)).arg(i % 9 + 1);
    case 1:
        return QStringLiteral("%1-%2-%3 lecture on %4 and %5 (final mix)")
            .arg(2015 + i % 11)
            .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
            .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
            .arg(word(i, 34), word(i, 35));
    case 2:
        return QStringLiteral("Podcast episode %1 - recorded in %2").arg(i % 400).arg(word(i, 36));
    default:
        return QStringLiteral("Voice message from %1 %2").arg(word(i, 37), word(i, 38));
    }
}

AudioItem audioItem(int i, const QList<AudioGroup>& groups)
{
    AudioItem item;
    item.id = UuidText::random();
    item.title = isImported(i) ? importedTitle(i) : recordingTitle(i);
    // Mostly short memos, some up to an hour.
    const double spreadOut = double(mix(i, 39) % 100) / 100.0;
    item.duration = 3.0 + spreadOut * spreadOut * 3597.0 + double(mix(i, 40) % 1000) / 1000.0;
    if (i % 5 < 2)
        item.groupID = groups[(i / 5) % groups.size()].id;
    if (i % 50 == 7)
        item.deletedAt = Timestamp::fromReferenceSeconds(8.0e8 + i);
    return item;
}

void fillAudio()
{
    QList<AudioGroup> groups;
    for (const char* name : RealisticVault::groupNames)
        groups.append(AudioGroup { UuidText::random(), QString::fromLatin1(name), qint64(groups.size()),
                                   Timestamp::fromReferenceSeconds(7.0e8 + double(groups.size())) });
    QList<AudioItem> recordings, others, deletedRecordings, deletedOthers;
    for (int i = 0; i < itemCount; ++i) {
        AudioItem item = audioItem(i, groups);
        const bool deleted = item.deletedAt.has_value();
        if (isImported(i))
            (deleted ? deletedOthers : others).append(std::move(item));
        else
            (deleted ? deletedRecordings : recordings).append(std::move(item));
    }
    saveEncryptedJSONList(recordings, AudioLibrary::recordingsFile);
    saveEncryptedJSONList(others, AudioLibrary::othersFile);
    saveEncryptedJSONList(deletedRecordings, AudioLibrary::deletedRecordingsFile);
    saveEncryptedJSONList(deletedOthers, AudioLibrary::deletedOthersFile);
    saveEncryptedJSONList(groups, AudioLibrary::groupsFile);
}

void fillNotes(const QString& path)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    RealisticVault::insertNotes(context, itemCount, RealisticVault::insertNoteGroups(context));
    context.save();
}

// One list file opened and parsed, as the library reads it.
template<typename T> std::vector<T> readList(const QString& fileName)
{
    QFile file(EncryptedJSONList::path(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = decryptData(file.readAll());
    const Json::Value array = Json::decode(text);
    secureWipe(text);
    std::vector<T> list;
    list.reserve(array.size());
    for (const auto& element : array)
        list.push_back(T::fromJson(element));
    return list;
}

// The live items in the screen's order (newest first), and each one's section: the index of its
// group, or the groups' count for the rest.
struct RawList
{
    std::vector<AudioItem> items;
    std::vector<int> section;
    std::size_t groupCount = 0;
};

// The five lists read by hand and the live items put in sections with plain loops.
RawList readRaw()
{
    std::vector<AudioItem> recordings = readList<AudioItem>(AudioLibrary::recordingsFile);
    std::vector<AudioItem> others = readList<AudioItem>(AudioLibrary::othersFile);
    // Read, as an unlock reads them, though the vault's list shows none of them.
    static volatile std::size_t deleted = 0;
    deleted = deleted + readList<AudioItem>(AudioLibrary::deletedRecordingsFile).size()
        + readList<AudioItem>(AudioLibrary::deletedOthersFile).size();
    std::vector<AudioGroup> groups = readList<AudioGroup>(AudioLibrary::groupsFile);
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.order < b.order; });

    RawList raw;
    raw.groupCount = groups.size();
    QHash<QString, int> groupIndex;
    for (std::size_t g = 0; g < groups.size(); ++g)
        groupIndex.insert(groups[g].id, int(g));
    raw.items = std::move(recordings);
    raw.items.insert(raw.items.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    std::reverse(raw.items.begin(), raw.items.end());
    raw.section.reserve(raw.items.size());
    for (const AudioItem& item : raw.items)
        raw.section.push_back(item.groupID ? groupIndex.value(*item.groupID, int(groups.size())) : int(groups.size()));
    return raw;
}

// The ids in the list's order, sections one after another.
QStringList listedIDs(const RawList& raw, const std::vector<int>& kept)
{
    std::vector<std::vector<int>> sections(raw.groupCount + 1);
    for (const int i : kept)
        sections[std::size_t(raw.section[std::size_t(i)])].push_back(i);
    QStringList ids;
    for (const auto& section : sections) {
        for (const int i : section)
            ids.append(raw.items[std::size_t(i)].id);
    }
    return ids;
}

QStringList listedIDs(const QList<AudioItem>& items)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const AudioItem& item : items)
        ids.append(item.id);
    return ids;
}

double openRaw()
{
    QElapsedTimer clock;
    clock.start();
    const RawList raw = readRaw();
    std::vector<std::vector<const AudioItem*>> sections(raw.groupCount + 1);
    for (std::size_t i = 0; i < raw.items.size(); ++i)
        sections[std::size_t(raw.section[i])].push_back(&raw.items[i]);
    static volatile std::size_t listed = 0;
    for (const auto& section : sections)
        listed = listed + section.size();
    return elapsedMs(clock);
}

// The audio titles lower-cased once, in the list's order, filtered as the screen's search does.
class AudioPlainSearch
{
public:
    AudioPlainSearch()
        : m_raw(readRaw())
    {
        for (const AudioItem& item : m_raw.items)
            m_titles.append(item.title.toLower());
        m_all.resize(m_raw.items.size());
        std::iota(m_all.begin(), m_all.end(), 0);
    }

    QStringList listed(const QString& text) const { return listedIDs(m_raw, text.isEmpty() ? m_all : kept(text)); }

    double run(const QString& text) const
    {
        QElapsedTimer clock;
        clock.start();
        const std::vector<int> found = kept(text);
        std::vector<std::vector<int>> sections(m_raw.groupCount + 1);
        for (const int i : found)
            sections[std::size_t(m_raw.section[std::size_t(i)])].push_back(i);
        static volatile std::size_t listed = 0;
        for (const auto& section : sections)
            listed = listed + section.size();
        return elapsedMs(clock);
    }

    // The first item listed for both texts.
    QString idMatching(const QString& a, const QString& b) const
    {
        for (qsizetype i = 0; i < m_titles.size(); ++i) {
            if (m_titles[i].contains(a) && m_titles[i].contains(b))
                return m_raw.items[std::size_t(i)].id;
        }
        return {};
    }

private:
    std::vector<int> kept(const QString& text) const
    {
        const QString query = text.trimmed().toLower();
        std::vector<int> found;
        for (qsizetype i = 0; i < m_titles.size(); ++i) {
            if (m_titles[i].contains(query))
                found.push_back(int(i));
        }
        return found;
    }

    RawList m_raw;
    QStringList m_titles;
    std::vector<int> m_all;
};

// The notes' titles and bodies opened and lower-cased once, filtered as the notes screen's search does.
class NotesPlainSearch
{
public:
    explicit NotesPlainSearch(const QString& path)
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

    double run(const QString& text) const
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

// What the screens are given by the main window; made once, before the vault is unlocked.
struct Shell
{
    Shell() { toolBar.resize(1280, 40); }

    std::unique_ptr<NotesView> makeNotesView(ModelContext& context)
    {
        auto view = std::make_unique<NotesView>(ScreenEnvironment { *app, *services, context, &toolBar }, notesVault,
                                                ScanRecognizer {});
        // The detail area of a main window at its first size.
        view->resize(1040, 740);
        return view;
    }

    // Playback that never opens the speakers, and fake microphones.
    std::unique_ptr<AudioViewModel> makeAudioModel(AudioLibrary& library)
    {
        auto playback = std::make_unique<AudioPlayback>(
            library, layers.settings, [](const QByteArray&) -> std::unique_ptr<AudioPlayer> { return nullptr; });
        return std::make_unique<AudioViewModel>(library, layers.settings, std::move(playback),
                                                FakeAudioInput::factory(microphones), &permission);
    }

    std::unique_ptr<AudioView> makeAudioView(ModelContext& context, AudioLibrary& library)
    {
        auto view = std::make_unique<AudioView>(ScreenEnvironment { *app, *services, context, &toolBar }, audioVault,
                                                makeAudioModel(library));
        view->resize(1040, 740);
        return view;
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;
    std::shared_ptr<FakeAudioInput::Microphones> microphones = std::make_shared<FakeAudioInput::Microphones>();
    FakeMicrophonePermission permission;
};

// Without widgets: the library read and the model's sections.
double openWithModel(Shell& shell)
{
    QElapsedTimer clock;
    clock.start();
    AudioLibrary library;
    library.reload();
    const auto model = shell.makeAudioModel(library);
    static volatile qsizetype sections = 0;
    sections = sections + model->sections(audioVault).size();
    return elapsedMs(clock);
}

// Without widgets: the model's sections for the longer text.
std::vector<double> searchWithModel(Shell& shell, const Search& search)
{
    AudioLibrary library;
    library.reload();
    const auto model = shell.makeAudioModel(library);
    std::vector<double> times;
    static volatile qsizetype sections = 0;
    for (int run = 0; run <= runs; ++run) {
        model->setSearchText(search.from);
        model->sections(audioVault);
        QElapsedTimer clock;
        clock.start();
        model->setSearchText(search.to);
        sections = sections + model->sections(audioVault).size();
        if (run > 0)
            times.push_back(elapsedMs(clock));
    }
    return times;
}

struct FirstList
{
    double painted = 0;
    double idle = 0;
};

[[noreturn]] void wrongList(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// From a library just made, as after an unlock, to the audio list drawn and idle again.
FirstList audioFirstList(Shell& shell, ModelContext& context, const QStringList& expected)
{
    EventWatch watch;
    QElapsedTimer clock;
    clock.start();
    AudioLibrary library;
    library.reload();
    auto view = shell.makeAudioView(context, library);
    watch.watchPaintOf(view->list()->viewport());
    view->show();
    const std::optional<double> painted = spinUntil(clock, [&] { return watch.painted; });
    if (!painted)
        wrongList("The audio list was not drawn");
    const FirstList result { *painted, spinUntilIdle(clock, watch) };
    if (listedIDs(view->listedItems()) != expected || view->listModel().itemCount() != expected.size())
        wrongList("The audio list showed other items than the lists hold");
    view->hide();
    return result;
}

FirstList notesFirstList(Shell& shell, const QString& path)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    EventWatch watch;
    QElapsedTimer clock;
    clock.start();
    auto view = shell.makeNotesView(container->mainContext());
    watch.watchPaintOf(view->list()->viewport());
    view->show();
    const std::optional<double> painted = spinUntil(clock, [&] { return watch.painted; });
    if (!painted || view->listModel().rowCount() == 0)
        wrongList("The notes list was not drawn");
    const FirstList result { *painted, spinUntilIdle(clock, watch) };
    view->hide();
    return result;
}

struct Typed
{
    std::vector<double> painted;
    std::vector<double> idle;
    std::vector<double> plain;
};

// One more letter typed into the search field of a shown screen: each run goes back to the shorter
// text (untimed), types the letter again, then times the plain search of the same text.
template<typename View, typename Plain> Typed searchLetter(View& view, const Search& search, const Plain& plain)
{
    EventWatch watch;
    // The rows are made again, or only repainted when the same items stay listed.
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
            wrongList("A list was not repainted after a search letter");
        const double idle = spinUntilIdle(clock, watch);
        const double byHand = plain.run(search.to);
        if (run > 0) {
            times.painted.push_back(*painted);
            times.idle.push_back(idle);
            times.plain.push_back(byHand);
        }
    }
    QObject::disconnect(connection);
    QObject::disconnect(repainted);
    return times;
}

void printSpread(const char* label, const Spread& ms)
{
    std::printf("  %-52s %8.2f   [%.2f-%.2f]\n", label, ms.median, ms.low, ms.high);
}

void printRawSpread(const char* label, const Spread& ms, double screen)
{
    std::printf("    %-50s %8.2f   [%.2f-%.2f]   (screen %.1fx)\n", label, ms.median, ms.low, ms.high,
                ms.median > 0 ? screen / ms.median : 0.0);
}

void printGoal(const char* label, double audio, double notes)
{
    const double ratio = notes > 0 ? audio / notes : 0.0;
    std::printf("  %-52s audio %8.2f  notes %8.2f   audio/notes %.2fx   %s\n", label, audio, notes, ratio,
                audio <= notes ? "met" : "MISSED");
}

struct Letters
{
    Spread painted;
    Spread idle;
};

void measure(Shell& shell, const QString& notesPath)
{
    fillAudio();
    fillNotes(notesPath);
    const AudioPlainSearch audioPlain;
    const NotesPlainSearch notesPlain(notesPath);
    const QStringList allListed = audioPlain.listed(QString());
    // The audio screen is handed the vault's store as every screen is; it reads nothing from it.
    auto store = makeVaultContainer(ModelConfiguration::atPath(notesPath));

    std::vector<double> raw, model, audioPainted, audioIdle, notesPainted, notesIdle;
    for (int run = 0; run <= runs; ++run) {
        const double byHand = openRaw();
        const double withModel = openWithModel(shell);
        const FirstList audio = audioFirstList(shell, store->mainContext(), allListed);
        const FirstList notes = notesFirstList(shell, notesPath);
        if (run == 0)
            continue;
        raw.push_back(byHand);
        model.push_back(withModel);
        audioPainted.push_back(audio.painted);
        audioIdle.push_back(audio.idle);
        notesPainted.push_back(notes.painted);
        notesIdle.push_back(notes.idle);
    }

    std::vector<Letters> audioLetters, notesLetters;
    std::printf("Audio screen, %d items, %lld listed (median of %d runs, ms):\n", itemCount,
                static_cast<long long>(allListed.size()), runs);
    const Spread audioFirst = spread(audioPainted);
    printSpread("first list drawn (library just made, lists read)", audioFirst);
    printRawSpread("by hand: the five lists read, sections by loops", spread(raw), audioFirst.median);
    printRawSpread("without widgets: library read, model's sections", spread(model), audioFirst.median);
    printSpread("idle again", spread(audioIdle));
    {
        AudioLibrary library;
        library.reload();
        auto view = shell.makeAudioView(store->mainContext(), library);
        view->show();
        QElapsedTimer clock;
        clock.start();
        EventWatch watch;
        spinUntilIdle(clock, watch);
        // While typing, an item is selected; this one stays listed for every text typed.
        const QString selected = audioPlain.idMatching(QStringLiteral("re"), QStringLiteral("77"));
        // Its sealed audio is there, as in a real vault: the pane draws its waveform and goes quiet
        // (without it the pane's busy indicator would turn for ever).
        AtomicFile::write(*AudioLibrary::fileURL(selected),
                          encryptData(QByteArray(44100, '\0'), *currentVaultKey.load()));
        view->viewModel().setSelectedID(selected);
        spinUntilIdle(clock, watch);
        for (const Search& search : searches) {
            const Typed typed = searchLetter(*view, search, audioPlain);
            if (listedIDs(view->listedItems()) != audioPlain.listed(search.to))
                wrongList("The audio list showed other items than the search finds");
            audioLetters.push_back({ spread(typed.painted), spread(typed.idle) });
            printSpread(search.label, audioLetters.back().painted);
            printRawSpread("plain search of the lower-cased titles", spread(typed.plain),
                           audioLetters.back().painted.median);
            printRawSpread("without widgets: the model's sections", spread(searchWithModel(shell, search)),
                           audioLetters.back().painted.median);
            printSpread("  idle again", audioLetters.back().idle);
        }
        view->hide();
    }

    std::printf("Notes screen, %d notes (median of %d runs, ms):\n", itemCount, runs);
    const Spread notesFirst = spread(notesPainted);
    printSpread("first list drawn (store just opened)", notesFirst);
    printSpread("idle again", spread(notesIdle));
    {
        auto view = shell.makeNotesView(store->mainContext());
        view->show();
        QElapsedTimer clock;
        clock.start();
        EventWatch watch;
        spinUntilIdle(clock, watch);
        // As in the notes bench: a note shown in the editor, one that matches every text typed.
        for (const auto& note : store->mainContext().fetch<Note>()) {
            if (note->order == 77)
                view->viewModel().setSelectedID(note->id);
        }
        spinUntilIdle(clock, watch);
        for (const Search& search : searches) {
            const Typed typed = searchLetter(*view, search, notesPlain);
            if (view->listModel().itemCount() != notesPlain.count(search.to))
                wrongList("The notes list showed other notes than the search finds");
            notesLetters.push_back({ spread(typed.painted), spread(typed.idle) });
            printSpread(search.label, notesLetters.back().painted);
            printRawSpread("plain search of the lower-cased titles and bodies", spread(typed.plain),
                           notesLetters.back().painted.median);
            printSpread("  idle again", notesLetters.back().idle);
        }
        view->hide();
    }

    std::printf("Goal: audio no slower than notes, %d items (medians, ms):\n", itemCount);
    printGoal("first list drawn", audioFirst.median, notesFirst.median);
    printGoal("first list, idle again", ScreenBench::median(audioIdle), ScreenBench::median(notesIdle));
    for (std::size_t i = 0; i < std::size(searches); ++i) {
        printGoal(searches[i].label, audioLetters[i].painted.median, notesLetters[i].painted.median);
        printGoal("  idle again", audioLetters[i].idle.median, notesLetters[i].idle.median);
    }
    std::fflush(stdout);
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
    for (const int count : counts) {
        itemCount = count;
        runs = count > 10'000 ? 5 : 9;
        measure(shell, home.filePath(QStringLiteral("Vault-%1.sqlite").arg(count)));
    }
    return 0;
}
