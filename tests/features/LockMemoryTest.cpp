// What the screens opened must be gone from the process's memory once the vault locks: this
// program frees memory as the application does, and reads its own memory back.
#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/MainWindowView.h"
#include "features/notes/NoteEditorView.h"
#include "features/notes/NotesView.h"
#include "features/notes/NotesViewModel.h"
#include "features/passwords/PasswordsView.h"
#include "features/passwords/menubar/MenuBarExtraView.h"
#include "support/AppWindow.h"
#include "support/FakeAppLayers.h"
#include "support/NoteStore.h"
#include "vault/records/PassItem.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The markers are kept only masked, so that the test itself holds no copy for the scan to find.
constexpr unsigned char mask = 0x5C;

struct Needle
{
    std::string name;
    std::vector<unsigned char> masked;
};

void addNeedles(std::vector<Needle>& needles, const std::string& name, const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    Needle eight { name + " (UTF-8)", {} };
    for (const char c : utf8)
        eight.masked.push_back(static_cast<unsigned char>(c) ^ mask);
    Needle sixteen { name + " (UTF-16)", {} };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.utf16());
    for (qsizetype i = 0; i < text.size() * 2; ++i)
        sixteen.masked.push_back(bytes[i] ^ mask);
    needles.push_back(std::move(eight));
    needles.push_back(std::move(sixteen));
}

// Lower-case letters, so that searching (which lower-cases) makes no other form of it.
QString randomMarker()
{
    QString marker = QStringLiteral("qx");
    for (int i = 0; i < 22; ++i)
        marker.append(QChar(u'a' + QRandomGenerator::global()->bounded(26)));
    return marker;
}

struct Region
{
    quintptr start;
    quintptr end;
};

// The writable anonymous memory and the heap: where freed and live data of every thread lies.
std::vector<Region> writableAnonymousRegions()
{
    std::vector<Region> regions;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (permissions.size() < 2 || permissions[0] != 'r' || permissions[1] != 'w')
            continue;
        if (!(path.empty() || path == "[heap]" || path.rfind("[anon:", 0) == 0))
            continue;
        const auto dash = range.find('-');
        regions.push_back({ static_cast<quintptr>(std::stoull(range.substr(0, dash), nullptr, 16)),
                            static_cast<quintptr>(std::stoull(range.substr(dash + 1), nullptr, 16)) });
    }
    return regions;
}

// Which needles occur in the regions, each named once with where it was found first.
std::vector<std::string> scanMemory(const std::vector<Needle>& needles)
{
    const std::vector<Region> regions = writableAnonymousRegions();
    // Mapped after the regions were listed, so that what it copies is never scanned again.
    constexpr size_t chunk = 1 << 20;
    constexpr size_t overlap = 256;
    auto* buffer = static_cast<unsigned char*>(
        ::mmap(nullptr, chunk + overlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (buffer == MAP_FAILED)
        return { "the scan buffer could not be mapped" };
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> found;
    std::vector<bool> seen(needles.size(), false);
    for (const Region& region : regions) {
        for (quintptr at = region.start; at < region.end; at += chunk) {
            const size_t wanted = std::min<size_t>(chunk + overlap, region.end - at);
            const ssize_t read = ::pread(memory, buffer, wanted, static_cast<off_t>(at));
            if (read <= 0)
                continue;
            for (size_t n = 0; n < needles.size(); ++n) {
                const std::vector<unsigned char>& masked = needles[n].masked;
                if (seen[n] || masked.empty() || static_cast<size_t>(read) < masked.size())
                    continue;
                const unsigned char first = masked[0] ^ mask;
                const unsigned char* end = buffer + read - masked.size() + 1;
                for (const unsigned char* p = buffer; p < end; ++p) {
                    p = static_cast<const unsigned char*>(std::memchr(p, first, static_cast<size_t>(end - p)));
                    if (!p)
                        break;
                    size_t i = 1;
                    while (i < masked.size() && (p[i] ^ mask) == masked[i])
                        ++i;
                    if (i == masked.size()) {
                        seen[n] = true;
                        std::ostringstream hit;
                        hit << needles[n].name << " at 0x" << std::hex << (at + static_cast<quintptr>(p - buffer));
                        found.push_back(hit.str());
                        break;
                    }
                }
            }
        }
    }
    ::close(memory);
    std::memset(buffer, 0, chunk + overlap);
    ::munmap(buffer, chunk + overlap);
    return found;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

class LockMemoryTest : public NoteStoreTest
{
protected:
    void SetUp() override
    {
        NoteStoreTest::SetUp();
        appWindow = std::make_unique<AppWindow>(layers, *app, *services, context(), key);
        root = appWindow->root();
    }

    MainWindowView* unlock() { return appWindow->unlock(); }

    template<typename Screen> Screen* show(VaultSection section)
    {
        app->setSelection(SidebarSelection::vault(section));
        QCoreApplication::processEvents();
        return root->mainWindowView() ? qobject_cast<Screen*>(root->mainWindowView()->detail()) : nullptr;
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A note and a login whose texts are markers made for this run.
    void addRecords()
    {
        const QString noteText = randomMarker();
        const QString loginTitle = randomMarker();
        const QString loginUser = randomMarker();
        addNeedles(needles, "the note's text", noteText);
        addNeedles(needles, "the login's title", loginTitle);
        addNeedles(needles, "the login's user name", loginUser);
        note = addNote({ QStringLiteral("Shopping"), QStringLiteral("Line one\n") + noteText });
        login = std::make_shared<PassItem>(encryptString(QStringLiteral("example.com")), encryptString(loginTitle),
                                           encryptString(loginUser), encryptString(QStringLiteral("pw")),
                                           encryptString(QString()), std::nullopt, nullptr, Clock::now(), std::nullopt,
                                           0);
        context().insert(login);
        context().save();
        query = loginTitle.left(6);
    }

    // The marker is in memory in one form at least: the screens did open it, and the scan finds it.
    void expectShown(const char* marker)
    {
        const std::vector<std::string> hits = scanMemory(needles);
        EXPECT_TRUE(
            std::any_of(hits.begin(), hits.end(), [&](const std::string& hit) { return hit.rfind(marker, 0) == 0; }))
            << marker << " was not found while shown:" << joined(hits);
    }

    // The login in the list and its detail, and with `editing` in its editor with a change typed.
    void showLogin(bool editing)
    {
        auto* passwords = show<PasswordsView>(VaultSection::passwords);
        ASSERT_TRUE(passwords);
        passwords->viewModel().setSelectedID(login->id);
        settle();
        if (editing) {
            passwords->viewModel().openEditor(login);
            settle();
            ASSERT_TRUE(passwords->editorSheet());
            for (QLineEdit* field : passwords->editorSheet()->findChildren<QLineEdit*>()) {
                if (field->text().startsWith(QLatin1String("qx"))) {
                    field->setFocus();
                    field->end(false);
                    QTest::keyClicks(field, QStringLiteral("z"));
                }
            }
            settle();
        }
        appWindow->window().grab();
        expectShown("the login's title");
    }

    // The menu-bar search, which outlives the lock, with the login among its hits.
    void showSearch(MenuBarExtraView& menuBar)
    {
        menuBar.show();
        QTest::keyClicks(menuBar.findChild<QLineEdit*>(QStringLiteral("search")), query);
        settle();
        ASSERT_EQ(menuBar.results().size(), 1u);
        menuBar.grab();
        expectShown("the login's user name");
    }

    // The note in its editor, with an edit on its undo stack.
    void showNote()
    {
        auto* notes = show<NotesView>(VaultSection::notes);
        ASSERT_TRUE(notes);
        notes->viewModel().setSelectedID(note->id);
        ASSERT_TRUE(notes->editor());
        QPlainTextEdit* body = notes->editor()->bodyEditor();
        body->moveCursor(QTextCursor::End);
        QTest::keyClicks(body, QStringLiteral(" and more"));
        settle();
        appWindow->window().grab();
        expectShown("the note's text");
    }

    void lockAndExpectNothingLeft()
    {
        // A lock the user asked for: the lock screen waits for the owner while the scan runs.
        services->lock().lock();
        settle();
        ASSERT_TRUE(root->lockView());
        ASSERT_EQ(services->lock().state(), VaultLockService::State::locked);

        const std::vector<std::string> left = scanMemory(needles);
        EXPECT_TRUE(left.empty()) << "still in memory after the lock:" << joined(left);
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    std::unique_ptr<AppWindow> appWindow;
    RootView* root = nullptr;
    std::vector<Needle> needles;
    std::shared_ptr<Note> note;
    std::shared_ptr<PassItem> login;
    QString query;
};

// Each screen that is left drops what it opened; the note's editor is on screen at the lock.
TEST_F(LockMemoryTest, NothingOpenedIsLeftAfterALockWithTheNoteEditorOpen)
{
    addRecords();
    ASSERT_TRUE(unlock());
    showLogin(false);
    MenuBarExtraView menuBar(*services, context());
    showSearch(menuBar);
    showNote();
    lockAndExpectNothingLeft();
}

TEST_F(LockMemoryTest, NothingOpenedIsLeftAfterALockWithThePasswordEditorOpen)
{
    addRecords();
    ASSERT_TRUE(unlock());
    showNote();
    MenuBarExtraView menuBar(*services, context());
    showSearch(menuBar);
    showLogin(true);
    lockAndExpectNothingLeft();
}

} // namespace
