// The codes screen over 500 sealed logins of realistic lengths, every one with a two-factor account,
// shown as a window of its own (offscreen unless QT_QPA_PLATFORM says otherwise), each figure beside
// a raw reference in the same run, the two sides interleaved:
// - idle: the process's processor time (user and system, all threads) per second while the screen
//   sits shown and untouched for a few seconds; beside it a window of plain labels, as many as the
//   screen shows cards, whose codes one timer works out and sets once a second;
// - a page of scrolling: from the scroll bar moved down by a page to the grid repainted, page after
//   page down the whole grid; beside it a scroll area over one plain widget that draws the same
//   cards' rounded rectangles, names and freshly worked-out codes.
// Three runs; prints the median and range of the runs' figures (each run's scrolling figure is the
// median of its pages). Goals: idle under 5 ms a second, a page under 16 ms.
#include "IsolatedBench.h"
#include "RealisticVault.h"
#include "ScreenBench.h"
#include "app/codes/TOTPLiveCode.h"
#include "app/shell/AppModel.h"
#include "common/Clock.h"
#include "credentials/totp/TOTPAccount.h"
#include "features/codes/CodeCard.h"
#include "features/codes/CodesGrid.h"
#include "features/codes/CodesView.h"
#include "support/FakeAppLayers.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace {

using ScreenBench::Spread;
using ScreenBench::spread;

constexpr int accounts = 500;
constexpr int runs = 3;
constexpr int idleSeconds = 4;
constexpr double idleGoalMs = 5;
constexpr double pageGoalMs = 16;
const QSize windowSize(1040, 740);

double processorMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Lets the event loop sleep between events, as it does for a user, for `ms`.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Processor milliseconds per second while the shown window sits untouched.
double idleMsPerSecond()
{
    runFor(1500); // first frames, fades and the first ticks settle
    const double before = processorMs();
    QElapsedTimer wall;
    wall.start();
    runFor(idleSeconds * 1000);
    return (processorMs() - before) / (wall.nsecsElapsed() / 1e9);
}

// Each page down from the top to the bottom: scroll bar moved, until the content was repainted.
std::vector<double> scrollPages(QScrollArea& area, QWidget* content)
{
    QScrollBar* bar = area.verticalScrollBar();
    bar->setValue(0);
    runFor(300);
    ScreenBench::PaintWatch watch(content);
    std::vector<double> times;
    while (bar->value() < bar->maximum()) {
        watch.painted = false;
        QElapsedTimer clock;
        clock.start();
        bar->setValue(bar->value() + bar->pageStep());
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        times.push_back(clock.nsecsElapsed() / 1e6);
        // Whatever else the page set going (the first tick of new cards) runs before the next.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return times;
}

// The raw idle side: one plain label per card in view, one timer working out their codes each second.
class PlainLabels : public QWidget
{
public:
    PlainLabels(const std::vector<TOTPAccount>& accounts, int count)
        : m_accounts(accounts.begin(), accounts.begin() + std::min<std::size_t>(count, accounts.size()))
    {
        auto* layout = new QGridLayout(this);
        for (int i = 0; i < int(m_accounts.size()); ++i) {
            auto* label = new QLabel(this);
            label->setFont(QFont(QStringLiteral("monospace"), 22));
            layout->addWidget(label, i / 3, i % 3);
            m_labels.push_back(label);
        }
        connect(&m_timer, &QTimer::timeout, this, &PlainLabels::tick);
        m_timer.start(1000);
        tick();
    }

private:
    void tick()
    {
        const Timestamp now = Clock::now();
        for (std::size_t i = 0; i < m_labels.size(); ++i) {
            const TOTPLiveCode::Tick t = TOTPLiveCode::at(m_accounts[i], now);
            m_labels[i]->setText(QStringLiteral("%1  %2").arg(t.code).arg(t.remaining));
        }
    }

    std::vector<TOTPAccount> m_accounts;
    std::vector<QLabel*> m_labels;
    QTimer m_timer;
};

// The raw scrolling side: the cards as drawn shapes and texts, their codes worked out as they paint.
class PlainCards : public QWidget
{
public:
    PlainCards(std::vector<TOTPAccount> accounts, std::vector<QString> names)
        : m_accounts(std::move(accounts))
        , m_names(std::move(names))
    {
        const int rows = (int(m_accounts.size()) + columns - 1) / columns;
        resize(windowSize.width() - 20, CodesGrid::margin * 2 + rows * pitch());
    }

protected:
    static constexpr int columns = 3;
    static int pitch() { return CodeCard::preferredHeight() + CodesGrid::spacing; }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int width = (this->width() - 2 * CodesGrid::margin - 2 * CodesGrid::spacing) / columns;
        const int first = std::max(0, (event->rect().top() - CodesGrid::margin) / pitch()) * columns;
        const int last = std::min(int(m_accounts.size()) - 1,
                                  ((event->rect().bottom() - CodesGrid::margin) / pitch() + 1) * columns - 1);
        const Timestamp now = Clock::now();
        for (int i = first; i <= last; ++i) {
            const QRect card(CodesGrid::margin + i % columns * (width + CodesGrid::spacing),
                             CodesGrid::margin + i / columns * pitch(), width, CodeCard::preferredHeight());
            QPainterPath path;
            path.addRoundedRect(card, CodeCard::cornerRadius, CodeCard::cornerRadius);
            painter.fillPath(path, QColor(0, 0, 0, 12));
            painter.setPen(Qt::black);
            painter.drawText(card.adjusted(16, 16, -16, -16), Qt::AlignTop | Qt::AlignLeft, m_names[std::size_t(i)]);
            const TOTPLiveCode::Tick t = TOTPLiveCode::at(m_accounts[std::size_t(i)], now);
            painter.drawText(card.adjusted(16, 16, -16, -16), Qt::AlignBottom | Qt::AlignLeft,
                             QStringLiteral("%1   %2").arg(t.code).arg(t.remaining));
        }
    }

private:
    std::vector<TOTPAccount> m_accounts;
    std::vector<QString> m_names;
};

void fill(const QString& path)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    for (int i = 0; i < accounts; ++i) {
        RealisticVault::Login l = RealisticVault::login(i);
        const QString uri = l.totpURI.value_or(QStringLiteral("otpauth://totp/%1:%2?secret=JBSWY3DPEHPK3PXP&issuer=%1")
                                                   .arg(RealisticVault::word(i, 1), l.username));
        context.insert(std::make_shared<PassItem>(
            encryptString(l.service), encryptString(l.nickname), encryptString(l.username), encryptString(l.password),
            encryptString(l.note), encryptString(uri), nullptr, Clock::now(), std::nullopt, i));
    }
    context.save();
}

void printLine(const char* label, const Spread& s, const char* goal)
{
    std::printf("  %-40s %8.1f  [%6.1f .. %6.1f]   %s\n", label, s.median, s.low, s.high, goal);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);
    ScreenBench::quietSizeHintWarnings();

    const SymmetricKey key = SymmetricKey::random();
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    // The layers clear the key when made: the vault is unlocked after them.
    currentVaultKey.store(key);

    const QString path = home.filePath(QStringLiteral("Vault.sqlite"));
    fill(path);
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));

    std::vector<double> idle, idleRaw, page, pageRaw;
    for (int run = 0; run < runs; ++run) {
        int cardsInView = 0;
        std::vector<TOTPAccount> accountsShown;
        std::vector<QString> names;
        {
            CodesView view(*app, *services, container->mainContext());
            view.resize(windowSize);
            view.show();
            if (view.cards().size() != std::size_t(accounts)) {
                std::fprintf(stderr, "The screen shows %zu cards, not %d\n", view.cards().size(), accounts);
                return 1;
            }
            for (const auto& card : view.cards()) {
                accountsShown.push_back(card.account);
                names.push_back(card.service);
            }
            idle.push_back(idleMsPerSecond());
            const QRect shown(-view.grid()->pos(), view.scrollArea()->viewport()->size());
            for (CodeCard* card : view.grid()->builtCards())
                cardsInView += card->geometry().intersects(shown) ? 1 : 0;
            const std::vector<double> pages = scrollPages(*view.scrollArea(), view.grid());
            page.push_back(spread(pages).median);
        }
        {
            PlainLabels labels(accountsShown, cardsInView);
            labels.resize(windowSize);
            labels.show();
            idleRaw.push_back(idleMsPerSecond());
        }
        {
            QScrollArea area;
            area.resize(windowSize);
            auto* cards = new PlainCards(accountsShown, names);
            area.setWidget(cards);
            area.show();
            runFor(300);
            pageRaw.push_back(spread(scrollPages(area, cards)).median);
        }
    }

    std::printf("Codes screen, %d accounts, %s (median [range] of %d runs):\n", accounts,
                qPrintable(QGuiApplication::platformName()), runs);
    char goal[64];
    std::snprintf(goal, sizeof goal, "goal < %.0f", idleGoalMs);
    printLine("idle, processor ms per second", spread(idle), goal);
    printLine("  raw: plain labels ticked by one timer", spread(idleRaw), "");
    std::snprintf(goal, sizeof goal, "goal < %.0f", pageGoalMs);
    printLine("a page of scrolling, ms", spread(page), goal);
    printLine("  raw: plain drawn cards", spread(pageRaw), "");
    std::fflush(stdout);
    return spread(idle).median < idleGoalMs && spread(page).median < pageGoalMs ? 0 : 1;
}
