/*
 * Plays a phone's drag into a link session and checks how the card on this computer's screen
 * follows it, lands and goes away. A drag travels from the session through the event loop to the
 * panel, which shows its window and has the overlay built by a maker the fixture installs. The
 * overlay takes its clock and timers from a fake timeline, so a test steps through a landing to
 * the millisecond. Order matters: a pairing and a connected phone come first, as without them
 * there is no session to drag on. Poses and caption lines are also tested alone.
 */
#include "app/shell/link/RemoteDragPanel.h"

#include "app/shell/AppModel.h"
#include "features/link/incoming/LandingRing.h"
#include "features/link/incoming/RemoteDragOverlay.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "services/link/session/LinkSession.h"
#include "support/Completion.h"
#include "support/FakeTimeline.h"
#include "support/FakeWindowSystem.h"
#include "support/PairedPhones.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace remote_drag_panel_test {

using Kind = LinkItemSelection::Kind;
using Phase = LinkRemoteDrag::Phase;
using Stage = RemoteDragOverlay::Stage;
using Pose = RemoteDragOverlay::CardPose;

const QString pairingService = u"Moravelle.link-pairing"_s;

// Progress is fixed at 1, so the cases differ only in the edge, in along (the share of the way
// along that edge) and in crossed, which may be empty.
LinkDragPosition position(LinkEdge edge, double along, std::optional<double> crossed)
{
    return { edge, 1, along, crossed };
}

LinkRemoteDrag drag(Phase phase, std::optional<LinkDragPosition> at, Kind kind = Kind::note)
{
    return { { kind, u"Packing list"_s, u"Travel"_s, std::nullopt }, at, phase };
}

TEST(RemoteDragOverlayPoseTest, CardSlidesInFromTheEdgeOppositeThePhonesAndShowsOnlyOnceItCrosses)
{
    const QSizeF card(400, 300);
    const QSizeF area(1000, 800);
    struct Case
    {
        const char* name;
        LinkRemoteDrag drag;
        Stage stage;
        std::optional<QPointF> target;
        Pose expected;
    };
    // Shift in from the edge: -(e/2 + 12) + (e + 52) × min(1, 1.3 × crossed).
    const Case cases[] = {
        { "crossed 0 hides the card beyond the left edge",
          drag(Phase::dragging, position(LinkEdge::right, 0.25, 0)),
          Stage::none,
          std::nullopt,
          { { -212, 200 }, 1, 0 } },
        { "crossed 0.5 slides it in part way",
          drag(Phase::dragging, position(LinkEdge::right, 0.25, 0.5)),
          Stage::none,
          std::nullopt,
          { { -212 + 0.65 * 452, 200 }, 1, 1 } },
        { "crossed 0.77 shows it whole, 40 points in",
          drag(Phase::dragging, position(LinkEdge::right, 0.25, 0.77)),
          Stage::none,
          std::nullopt,
          { { 240, 200 }, 1, 1 } },
        { "no crossed keeps it invisible",
          drag(Phase::dragging, position(LinkEdge::right, 0.25, std::nullopt)),
          Stage::none,
          std::nullopt,
          { { -212, 200 }, 1, 0 } },
        { "the phone's left edge enters on the right",
          drag(Phase::dragging, position(LinkEdge::left, 0.5, 1)),
          Stage::none,
          std::nullopt,
          { { 760, 400 }, 1, 1 } },
        { "the phone's top enters from the bottom, along from the left",
          drag(Phase::dragging, position(LinkEdge::top, 0.3, 1)),
          Stage::none,
          std::nullopt,
          { { 300, 610 }, 1, 1 } },
        { "the phone's bottom enters from the top",
          drag(Phase::dragging, position(LinkEdge::bottom, 0.5, 0.2)),
          Stage::none,
          std::nullopt,
          { { 500, -162 + 352 * 0.26 }, 1, 1 } },
        { "entering fills the card in whatever it crossed",
          drag(Phase::dropped, position(LinkEdge::right, 0.5, 0)),
          Stage::entering,
          std::nullopt,
          { { 240, 400 }, 1, 1 } },
        { "a dropped card not yet entering lies outside",
          drag(Phase::dropped, position(LinkEdge::right, 0.5, 0.9)),
          Stage::none,
          std::nullopt,
          { { -212, 400 }, 1, 1 } },
        { "flying heads for the target, shrunk",
          drag(Phase::dropped, position(LinkEdge::right, 0.5, 1)),
          Stage::flying,
          QPointF(50, 60),
          { { 50, 60 }, 0.12, 1 } },
        { "without a target it flies to the centre",
          drag(Phase::dropped, position(LinkEdge::right, 0.5, 1)),
          Stage::flying,
          std::nullopt,
          { { 500, 400 }, 0.12, 1 } },
        { "landed hides it",
          drag(Phase::dropped, position(LinkEdge::right, 0.5, 1)),
          Stage::landed,
          QPointF(50, 60),
          { { 50, 60 }, 0.12, 0 } },
        { "a cancel hides it where it is",
          drag(Phase::cancelled, position(LinkEdge::right, 0.5, 1)),
          Stage::none,
          std::nullopt,
          { { -212, 400 }, 1, 0 } },
    };
    // With e = 400 a card from the left starts at -(200 + 12) = -212 and has 452 to go: crossed
    // 0.5 gives -212 + 0.65 × 452 = 81.8, and crossed 0.77 gives 1.3 × 0.77 = 1.001, capped at 1,
    // so the centre stops at 240 with the card's side at 40. From the right or bottom the sum is
    // mirrored: 1000 + 212 - 452 = 760 and 800 + 162 - 352 = 610.
    for (const Case& test : cases) {
        // The function takes all it needs as arguments and gives the pose an animation would
        // settle at, so neither an overlay nor a timeline is needed.
        const Pose pose = RemoteDragOverlay::restingPose(test.drag, test.stage, card, area, test.target);
        EXPECT_NEAR(pose.centre.x(), test.expected.centre.x(), 1e-9) << test.name;
        EXPECT_NEAR(pose.centre.y(), test.expected.centre.y(), 1e-9) << test.name;
        EXPECT_EQ(pose.scale, test.expected.scale) << test.name;
        EXPECT_EQ(pose.opacity, test.expected.opacity) << test.name;
    }
}

// The panel with the real overlay on a connected phone's session, on a timeline the test moves.
class RemoteDragPanelTest : public ::testing::Test
{
protected:
    // Builds the chain from the far end: the pairing goes into the keychain, the service is made
    // on that keychain, the phone connects, and only then is the panel given the link and told to
    // observe.
    void SetUp() override
    {
        registerDefaultSettings(settings);
        const PairedDevice device
            = PairedPhones::pair(*keychain, pairingService, u"Jane's iPhone"_s, Timestamp::fromReferenceSeconds(1));
        link = PairedPhones::makeService(keychain, pairingService);
        phone = PairedPhones::connect(*link, device);
        // The maker is a static setting of the panel class and captures this fixture, so it must
        // be in place before the first drag and be removed in TearDown.
        RemoteDragPanel::setOverlayMaker([this](const RemoteDragPanel::OverlayRequest& request) -> QWidget* {
            overlay
                = new RemoteDragOverlay(request.link, request.scene,
                                        { [this] { return timeline.now(); }, [this] { return timeline.makeTimer(); } });
            return overlay;
        });
        panel.setLink(link.get());
        panel.setApp(&app);
        panel.startObserving();

        mainWindow.setGeometry(100, 80, 900, 600);
        mainWindow.show();
        app.setMainWindow(&mainWindow);
        // The exact centre is (110 + 200 / 2, 200 + 30 / 2) = (210, 215), the point the notes
        // tests expect; the passwords row's is (210, 175). QRect::center() would give whole
        // numbers one lower, (209, 214).
        app.sidebarRowFrames()[VaultSection::notes] = QRect(110, 200, 200, 30);
        app.sidebarRowFrames()[VaultSection::passwords] = QRect(110, 160, 200, 30);
    }
    void TearDown() override
    {
        RemoteDragPanel::setOverlayMaker({});
        // Stopping the link ends the connection the phone is still reading from, so the join that
        // follows can return.
        link->stop();
        phone->join();
    }

    // Valid only while a phone is connected: the service has no session once it has stopped, and
    // this would then dereference null.
    LinkSession& session() { return *link->session(); }
    // Sets the session's drag as the phone's messages would and lets the panel handle it.
    void phoneDrags(const std::optional<LinkRemoteDrag>& remote)
    {
        session().setRemoteDrag(remote);
        // The panel acts on the change from the event loop, so without this the checks would see
        // its earlier state.
        QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds step)
    {
        timeline.advance(step);
        QCoreApplication::processEvents();
    }
    // The row's frame is in the window's coordinates, and the window is not at the screen's corner.
    QPointF rowInPanel(QPointF inWindow) const
    {
        // Going through global coordinates takes the window's offset into account: with the window
        // at (100, 80) and the panel at (0, 0), the notes row's (210, 215) becomes (310, 295).
        // Needs the panel's window, which exists only after the first drag.
        return mainWindow.mapToGlobal(inWindow) - QPointF(panel.window()->geometry().topLeft());
    }
    QPointF notesRowInPanel() const { return rowInPanel(QPointF(210, 215)); }
    QPointF panelCentre() const { return QPointF(panel.window()->width() / 2.0, panel.window()->height() / 2.0); }

    // The order of declaration matters from here: the settings live in the folder, the app reads
    // the settings, and destruction runs backwards, so the panel goes before the main window, link
    // and timeline it works with.
    QTemporaryDir folder;
    Settings settings { folder.filePath(u"settings.conf"_s) };
    AppModel app { settings };
    FakeWindowSystem windowSystem;
    FakeTimeline timeline;
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::unique_ptr<LinkService> link;
    std::unique_ptr<FakePhone> phone;
    QWidget mainWindow;
    RemoteDragPanel panel { windowSystem };
    RemoteDragOverlay* overlay = nullptr;
};

TEST_F(RemoteDragPanelTest, PanelIsAClickThroughWindowOverEveryDesktopShownOnlyWhileThereIsADrag)
{
    EXPECT_EQ(panel.window(), nullptr);
    phoneDrags(drag(Phase::dragging, std::nullopt));
    ASSERT_TRUE(panel.isShown());
    const Qt::WindowFlags flags = panel.window()->windowFlags();
    // Unmanaged too: a window manager's frame around it would take the clicks.
    for (Qt::WindowType flag : { Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus, Qt::WindowStaysOnTopHint,
                                 Qt::FramelessWindowHint, Qt::BypassWindowManagerHint })
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(panel.window()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel.window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(windowSystem.onAllWorkspaces, std::vector<QWindow*> { panel.window()->windowHandle() });
    EXPECT_EQ(panel.window()->geometry(), mainWindow.screen()->geometry());
    // No position yet: the transparent window is up, with nothing drawn.
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->showsCard());

    phoneDrags(drag(Phase::dragging, position(LinkEdge::right, 0.5, 0.5)));
    EXPECT_TRUE(overlay->showsCard());
    // No time has passed on the timeline, so a dragged card appears at full opacity at once rather
    // than fading in.
    EXPECT_EQ(overlay->cardPose().opacity, 1);

    // The session's end takes the window down; the next drag brings the same window back.
    QWidget* window = panel.window();
    phoneDrags(std::nullopt);
    EXPECT_FALSE(panel.isShown());
    phoneDrags(drag(Phase::dragging, std::nullopt));
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(panel.window(), window);
    // The session goes away some time after stop() is called, so its end is awaited before the
    // panel's reaction is checked.
    link->stop();
    waitUntil(link.get(), &LinkService::sessionChanged, [&] { return link->session() == nullptr; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.isShown());
}

// Steps through one landing, in ms after the drop: entering until 380, flying until 1230, ring
// spreading until 1930, caption told to leave at 2930 and faded by 3230, all cleared at 3250. Each
// advance adds to the ones before, so changing one shifts every later check.
TEST_F(RemoteDragPanelTest, DroppedNoteLandsOnTheNotesRowWithRingCaptionAndPanelOutOnTime)
{
    phoneDrags(drag(Phase::dragging, position(LinkEdge::right, 0.5, 0.8)));
    phoneDrags(drag(Phase::dropped, position(LinkEdge::right, 0.5, 0.8)));
    ASSERT_TRUE(panel.scene().target());
    EXPECT_EQ(*panel.scene().target(), notesRowInPanel());
    EXPECT_EQ(overlay->stage(), Stage::entering);

    advance(379ms);
    EXPECT_EQ(overlay->stage(), Stage::entering);
    EXPECT_FALSE(overlay->caption());
    advance(1ms);
    EXPECT_EQ(overlay->stage(), Stage::flying);
    ASSERT_TRUE(overlay->caption());
    const CaptionView caption = *overlay->captionView();
    EXPECT_EQ(caption.title(), u"Packing list"_s);
    EXPECT_EQ(CaptionView::sectionName(caption.item().kind), u"Notes"_s);
    EXPECT_EQ(caption.groupName(), u"Travel"_s);
    // Nothing has been added when the card lands; the records are on their way.
    EXPECT_EQ(caption.footer(), u"Receiving from Jane's iPhone…"_s);

    advance(800ms);
    const Pose flying = overlay->cardPose();
    // 800 of the flight's 850 ms are over, so the card is close to its goal but need not be on it;
    // hence the margins.
    EXPECT_NEAR(flying.centre.x(), notesRowInPanel().x(), 5);
    EXPECT_NEAR(flying.centre.y(), notesRowInPanel().y(), 5);
    EXPECT_NEAR(flying.scale, 0.12, 0.01);
    EXPECT_FALSE(overlay->ringExpansion());

    advance(50ms); // 1.23 s after the drop
    EXPECT_EQ(overlay->stage(), Stage::landed);
    ASSERT_TRUE(overlay->ringExpansion());
    // The ring exists from the landing on, starting at 0; 700 ms later it is fully spread and, by
    // opacityAt(1), invisible.
    EXPECT_EQ(*overlay->ringExpansion(), 0);
    advance(700ms);
    EXPECT_EQ(*overlay->ringExpansion(), 1);
    EXPECT_EQ(LandingRing::opacityAt(1), 0);
    EXPECT_EQ(overlay->cardPose().opacity, 0);

    advance(999ms); // 2.929 s
    EXPECT_TRUE(overlay->caption());
    advance(1ms);
    // caption() turns false when the caption is told to leave, while its opacity has yet to fall
    // from 1 to 0 over the next 300 ms.
    EXPECT_FALSE(overlay->caption());
    EXPECT_EQ(overlay->captionOpacity(), 1);
    advance(300ms);
    EXPECT_EQ(overlay->captionOpacity(), 0);
    EXPECT_TRUE(panel.isShown());
    advance(20ms); // 3.25 s
    EXPECT_EQ(overlay->stage(), Stage::none);
    // The landing itself removes the drag from the session, and with no drag left the panel hides.
    EXPECT_FALSE(session().remoteDrag());
    EXPECT_FALSE(panel.isShown());
}

TEST_F(RemoteDragPanelTest, DropWithoutASightOfTheNotesRowLandsInTheCentre)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        { "minimised", [this] { mainWindow.setWindowState(Qt::WindowMinimized); } },
        { "hidden", [this] { mainWindow.hide(); } },
        { "hidden by the window manager", [this] { windowSystem.hiddenWindows.insert(mainWindow.windowHandle()); } },
        { "row not laid out", [this] { app.sidebarRowFrames().remove(VaultSection::notes); } },
    };
    for (const Case& test : cases) {
        // The cases share one fixture, so everything a former case changed is put back before the
        // next is arranged.
        mainWindow.setWindowState(Qt::WindowNoState);
        mainWindow.show();
        windowSystem.hiddenWindows.clear();
        app.sidebarRowFrames()[VaultSection::notes] = QRect(110, 200, 200, 30);
        test.arrange();
        phoneDrags(drag(Phase::dragging, position(LinkEdge::left, 0.5, 1)));
        phoneDrags(drag(Phase::dropped, position(LinkEdge::left, 0.5, 1)));
        EXPECT_FALSE(panel.scene().target()) << test.name;
        advance(380ms + 1200ms);
        EXPECT_EQ(overlay->cardGoal().centre, panelCentre()) << test.name;
        EXPECT_NEAR(overlay->cardPose().centre.x(), panelCentre().x(), 1) << test.name;
        // Brings the total to 4580 ms, beyond the 3250 at which a landing clears the drag, so the
        // next case starts without one.
        advance(3s);
        EXPECT_FALSE(panel.isShown()) << test.name;
    }
    // In sight again, a password lands on its own row.
    mainWindow.setWindowState(Qt::WindowNoState);
    mainWindow.show();
    windowSystem.hiddenWindows.clear();
    phoneDrags(drag(Phase::dragging, position(LinkEdge::left, 0.5, 1), Kind::password));
    phoneDrags(drag(Phase::dropped, position(LinkEdge::left, 0.5, 1), Kind::password));
    EXPECT_EQ(panel.scene().target(), rowInPanel(QPointF(210, 175)));
}

// Times after the cancel: the card is partly faded at 150 ms and gone by 300, yet the drag stays
// in the session until 450, and the panel with it.
TEST_F(RemoteDragPanelTest, CancelFadesTheCardAndClearsTheDragAfterAQuarterOfASecondMore)
{
    phoneDrags(drag(Phase::dragging, position(LinkEdge::right, 0.5, 0.9)));
    EXPECT_EQ(overlay->cardPose().opacity, 1);
    phoneDrags(drag(Phase::cancelled, position(LinkEdge::right, 0.5, 0.9)));
    EXPECT_EQ(overlay->stage(), Stage::none);
    advance(150ms);
    EXPECT_GT(overlay->cardPose().opacity, 0);
    EXPECT_LT(overlay->cardPose().opacity, 1);
    advance(150ms);
    EXPECT_EQ(overlay->cardPose().opacity, 0);
    advance(149ms);
    EXPECT_TRUE(session().remoteDrag());
    EXPECT_TRUE(panel.isShown());
    advance(1ms);
    EXPECT_FALSE(session().remoteDrag());
    EXPECT_FALSE(panel.isShown());
}

TEST_F(RemoteDragPanelTest, NewDragASecondAfterADropOutlivesTheEarlierLanding)
{
    phoneDrags(drag(Phase::dragging, position(LinkEdge::right, 0.5, 1)));
    phoneDrags(drag(Phase::dropped, position(LinkEdge::right, 0.5, 1)));
    // 1000 ms lies between the start of the flight at 380 and the landing at 1230, so the old drop
    // still has steps waiting when the new drag comes.
    advance(1s);
    EXPECT_EQ(overlay->stage(), Stage::flying);

    LinkRemoteDrag next { { Kind::photo, u"Harbour"_s, std::nullopt, std::nullopt },
                          position(LinkEdge::top, 0.4, 0.5),
                          Phase::dragging };
    session().setRemoteDrag(LinkRemoteDrag { next.item, std::nullopt, Phase::dragging });
    phoneDrags(next);
    EXPECT_EQ(overlay->stage(), Stage::none);
    EXPECT_FALSE(panel.scene().target());
    // The earlier landing's later steps leave the new card where the finger has it.
    for (int step = 0; step < 40; ++step) {
        advance(100ms);
        EXPECT_EQ(overlay->stage(), Stage::none) << step;
        EXPECT_EQ(overlay->cardPose().opacity, 1) << step;
    }
    // The clearing due at 3250 ms must recognise that the session now holds another drag and leave
    // it.
    EXPECT_EQ(session().remoteDrag(), next);
    EXPECT_TRUE(panel.isShown());
    // Its caption still leaves on its own time.
    EXPECT_FALSE(overlay->caption());

    // The new drag's own drop lands and clears as usual.
    next.phase = Phase::dropped;
    phoneDrags(next);
    advance(3250ms);
    EXPECT_FALSE(session().remoteDrag());
    EXPECT_FALSE(panel.isShown());
}

TEST_F(RemoteDragPanelTest, PhonesOwnDragMessagesBringTheCardInAndLandIt)
{
    // Another phone, whose drag comes as its own messages.
    link->stop();
    phone->join();
    const PairedDevice device
        = PairedPhones::pair(*keychain, pairingService, u"Ben's iPhone"_s, Timestamp::fromReferenceSeconds(2));
    link = PairedPhones::makeService(keychain, pairingService);
    panel.setLink(link.get());
    link->start();
    // Waited for because the connection below looks its port up by the pairing's secret, which
    // needs the pairing loaded.
    PairedPhones::waitForPairings(*link);
    FakePhone::Options options;
    options.key = FakePhone::tlsKey(device.secret.data());
    const QByteArray hello = QStringLiteral(R"({"protocolVersion":2,"deviceID":"%1","deviceName":"Ben's iPhone",)"
                                            R"("platform":"iOS"})")
                                 .arg(device.id.toString(QUuid::WithoutBraces).toUpper())
                                 .toUtf8();
    // By type: 1 is the hello, 9 begins a drag with its item, 10 moves it and 11 ends it, where a
    // byte of 1 means dropped. Reading on afterwards keeps the phone connected while the card
    // lands.
    phone = std::make_unique<FakePhone>(
        link->ports().value(device.secret), options,
        std::vector<FakePhone::Step> {
            FakePhone::Step::send({ 1, hello }),
            FakePhone::Step::send({ 9, R"({"kind":"note","title":"","preview":null})" }),
            FakePhone::Step::send({ 10, R"({"edge":"bottom","progress":1,"along":0.25,"crossed":1})" }),
            FakePhone::Step::send({ 11, QByteArray(1, '\x01') }),
            FakePhone::Step::receiveAll(),
        });
    waitUntil(link.get(), &LinkService::sessionChanged, [&] { return link->session() != nullptr; });
    waitUntil(link->session(), &LinkSession::remoteDragChanged,
              [&] { return link->session()->remoteDrag() && link->session()->remoteDrag()->phase == Phase::dropped; });
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel.isShown());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->stage(), Stage::entering);
    // The place along the phone's bottom edge is measured across the panel's width, so 0.25 puts
    // the centre a quarter of the way from the left.
    EXPECT_EQ(overlay->cardGoal().centre.x(), panel.window()->width() * 0.25);
    advance(380ms);
    EXPECT_EQ(overlay->captionView()->title(), u"Untitled"_s);
    EXPECT_EQ(overlay->captionView()->groupName(), u"Other"_s);
    EXPECT_EQ(overlay->captionView()->footer(), u"Receiving from Ben's iPhone…"_s);
    EXPECT_EQ(panel.scene().target(), notesRowInPanel());
    advance(3s);
    EXPECT_FALSE(panel.isShown());
}

TEST(CaptionViewTest, ATitleTooLongForTwoLinesEndsInAnEllipsis)
{
    const CaptionView brief({ Kind::note, u"Packing list"_s, std::nullopt, std::nullopt }, u"Jane's iPhone"_s);
    EXPECT_EQ(brief.titleLines(), QStringList { u"Packing list"_s });

    // Twenty repeats overflow two lines by far, so the result does not hang on the exact widths of
    // the font in use.
    const QString endless = u"Timetable of every tram line in the city and its suburbs "_s.repeated(20).trimmed();
    const CaptionView caption({ Kind::note, endless, std::nullopt, std::nullopt }, u"Jane's iPhone"_s);
    const QStringList lines = caption.titleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(endless.startsWith(lines.first()));
    EXPECT_TRUE(lines.last().endsWith(u"…"_s)) << lines.last().toStdString();
}

} // namespace remote_drag_panel_test
