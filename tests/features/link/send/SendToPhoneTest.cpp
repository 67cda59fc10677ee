/*
 * Follows an item from a drag on this computer to the frames a fake phone reads. Two pure
 * calculations, the card's place at the view's edges and a flick's coasting, are tested alone; the
 * view is driven over a real link service with a fake keychain and radio. A connected phone must
 * also be heard close by before a gesture sends anything, so tests connect it, bring it near,
 * drag, and then hang up to get the frames they compare. The panel and the menu entry come last,
 * ending with one run from a row's menu to the phone.
 */
#include "app/kit/Palette.h"
#include "app/shell/link/SendToPhoneMenu.h"
#include "app/shell/link/SendToPhonePanel.h"
#include "features/link/send/FlickPrediction.h"
#include "features/link/send/SendToPhoneButton.h"
#include "features/link/send/SendToPhoneView.h"
#include "features/passwords/PasswordsView.h"
#include "services/link/proximity/ProximityEstimator.h"
#include "services/link/proximity/ProximityMonitor.h"
#include "services/link/session/LinkSession.h"
#include "support/Completion.h"
#include "support/FakeAppLayers.h"
#include "support/FakeBleScanner.h"
#include "support/FakeTimeline.h"
#include "support/FakeWindowSystem.h"
#include "support/PairedPhones.h"
#include "support/PasswordStore.h"

#include <QAction>
#include <QFile>
#include <QFuture>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <cmath>

using namespace Qt::StringLiterals;

namespace SendToPhoneTestDetail {

using Frame = FakePhone::Frame;
using Step = FakePhone::Step;
using State = SendToPhoneView::State;

const QString pairingService = u"Moravelle.link-pairing"_s;

// A connected phone near this computer, its link service and what the service was asked to archive.
class LinkedPhone
{
public:
    // The service is given this object's keychain, scanner and archive maker and starts with the
    // pairing stored; the phone itself connects only when connect() is called.
    LinkedPhone()
    {
        device = PairedPhones::pair(*keychain, pairingService, u"Ada's Phone"_s, Timestamp::fromReferenceSeconds(1));
        LinkService::Configuration configuration = PairedPhones::configuration(keychain, pairingService);
        configuration.makeScanner = scanners.factory();
        // Stands in for making the archive: notes the selection, writes a small file and answers
        // at once. It writes into this object, so the service must not be asked for an archive
        // after the object is gone.
        configuration.makeArchive = [this](const QString&, const std::optional<LinkItemSelection>& selection) {
            selections.push_back(selection);
            const QString path = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("sealed archive bytes");
            return QtFuture::makeReadyFuture(path);
        };
        owned = std::make_unique<LinkService>(std::move(configuration));
        link = owned.get();
        PairedPhones::waitForPairings(*link);
    }

    // Connects the phone, which says hello and then runs `steps`.
    void connect(std::vector<Step> steps = { Step::receiveAll() })
    {
        phone = PairedPhones::connect(*link, device, std::move(steps));
    }

    // The radio hears the phone close by.
    void bringNear()
    {
        // Lets the service react to the connection first; until then there may be no scanner to
        // advertise on.
        QCoreApplication::processEvents();
        // A failed assertion here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(scanners.latest);
        // The phone is recognised by a service UUID computed from the pairing's secret, and this
        // single advertisement is enough to count it as near.
        scanners.latest->advertise({ proximityServiceUUID(device.secret) }, -40);
        ASSERT_TRUE(link->proximity() && link->proximity()->isNear(device.id));
    }

    // Ends the link and returns what the phone read.
    std::vector<Frame> hangUp()
    {
        link->stop();
        return phone->join().frames;
    }

    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    PairedDevice device;
    // Declared, like the scanners and selections, before the service whose callbacks use them, so
    // that they outlive it.
    QTemporaryDir folder;
    FakeBleScanners scanners;
    std::vector<std::optional<LinkItemSelection>> selections;
    std::unique_ptr<LinkService> owned;
    // Stays when the service is handed on.
    LinkService* link = nullptr;
    std::unique_ptr<FakePhone> phone;
};

// The phone's answer of success, type 6; the tests use type 7 with a text for a refusal.
Frame result()
{
    return { 6, R"({"restored":1,"skipped":0,"conflicts":0})" };
}

// What the phone read after the hello, without the proximity verdicts.
std::vector<Frame> withoutProximity(const std::vector<Frame>& frames)
{
    // Type 1 is the hello and 8 a proximity verdict; both are sent outside the gestures and would
    // upset comparisons of the frames in order.
    std::vector<Frame> kept;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(kept),
                 [](const Frame& frame) { return frame.type != 1 && frame.type != 8; });
    return kept;
}

std::vector<Frame> ofType(const std::vector<Frame>& frames, std::uint8_t type)
{
    std::vector<Frame> matching;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(matching),
                 [type](const Frame& frame) { return frame.type == type; });
    return matching;
}

LinkDragPosition positionOf(const Frame& frame)
{
    return LinkDragPosition::fromJson(Json::decode(frame.payload));
}

// A pointer pressed at the centre, moved through `path` (time in ms, translation) and let go at its
// last point.
void drag(QWidget* view, const std::vector<std::pair<qint64, QPointF>>& path)
{
    // The path must have at least one point. Each translation counts from the centre, not from the
    // point before.
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    const auto send
        = [view](QEvent::Type type, QPointF at, qint64 time, Qt::MouseButton button, Qt::MouseButtons buttons) {
              QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
              // The flick's speed is worked out from these timestamps, so the test sets them and
              // its own running time has no effect.
              event.setTimestamp(quint64(time));
              QCoreApplication::sendEvent(view, &event);
          };
    send(QEvent::MouseButtonPress, centre, path.front().first, Qt::LeftButton, Qt::LeftButton);
    for (const auto& [time, translation] : path)
        send(QEvent::MouseMove, centre + translation, time, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, centre + path.back().second, path.back().first, Qt::LeftButton, Qt::NoButton);
}

class SendToPhoneTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SendToPhoneMenu::setEntryMaker({});
        SendToPhonePanel::setContentMaker({});
    }

    std::unique_ptr<SendToPhoneView> makeView(const PhoneDragRequest& request)
    {
        // Closing and hiding are only counted, so the view outlives both and can be examined
        // afterwards.
        auto view = std::make_unique<SendToPhoneView>(
            request, *phone.link, toasts, [this] { ++closes; }, [this] { ++hides; }, timeline.makeTimer());
        // The view is not shown, so it gets its size here; the distances in the tests are worked
        // out for 1000 by 800.
        view->resize(1000, 800);
        return view;
    }

    // The first part is what the phone is told about the item, the second what the service is
    // asked to archive.
    const PhoneDragRequest noteRequest { { LinkItemSelection::Kind::note, u"Plans"_s, std::nullopt, std::nullopt },
                                         LinkItemSelection(LinkItemSelection::Kind::note, QStringList { u"A1"_s }) };
    FakeAppLayers layers;
    ToastCenter toasts { layers.settings };
    FakeTimeline timeline;
    LinkedPhone phone;
    int closes = 0;
    int hides = 0;
};

class SendFromPasswordsTest : public PasswordStoreTest
{
protected:
    void TearDown() override
    {
        SendToPhoneMenu::setEntryMaker({});
        SendToPhonePanel::setContentMaker({});
        PasswordStoreTest::TearDown();
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;
};

} // namespace SendToPhoneTestDetail

using namespace SendToPhoneTestDetail;

TEST(SendToPhoneViewTest, DragPositionsFromTheNearestEdge)
{
    struct Case
    {
        const char* name;
        QPointF translation;
        QSizeF view;
        QSizeF card;
        std::optional<LinkDragPosition> position;
    };
    const std::vector<Case> cases {
        { "right side on the right edge",
          { 350, 0 },
          { 1000, 800 },
          { 300, 200 },
          LinkDragPosition { LinkEdge::right, 1, 0.5, 0.0 } },
        { "centre 40% of the card past the left edge",
          { -620, 0 },
          { 1000, 800 },
          { 300, 200 },
          LinkDragPosition { LinkEdge::left, 1, 0.5, 0.9 } },
        { "centred, 0.7 from the sides and 0.75 from top and bottom",
          { 0, 0 },
          { 1000, 800 },
          { 300, 200 },
          std::nullopt },
        { "left and right tie",
          { 0, 0 },
          { 1000, 800 },
          { 600, 200 },
          LinkDragPosition { LinkEdge::left, 1 - 0.4 / 0.6, 0.5, 0.0 } },
        { "right and top tie",
          { 200, -200 },
          { 1000, 1000 },
          { 200, 200 },
          LinkDragPosition { LinkEdge::right, 1 - 0.4 / 0.6, 0.3, 0.0 } },
        { "a gap of exactly 0.6", { 100, 0 }, { 1000, 1000 }, { 200, 200 }, std::nullopt },
        { "below the bottom edge, clamped",
          { 0, 700 },
          { 1000, 800 },
          { 300, 200 },
          LinkDragPosition { LinkEdge::bottom, 1, 0.5, 1.0 } },
        { "no size at all", { 0, 0 }, { 0, 0 }, { 0, 0 }, LinkDragPosition { LinkEdge::left, 1, 0.0, 0.5 } },
        { "a view of no number", { 0, 0 }, { std::nan(""), 800 }, { 300, 200 }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LinkDragPosition> position = SendToPhoneView::dragPosition(c.translation, c.view, c.card);
        ASSERT_EQ(position.has_value(), c.position.has_value());
        if (!position)
            continue;
        EXPECT_EQ(position->edge, c.position->edge);
        EXPECT_NEAR(position->progress, c.position->progress, 1e-9);
        EXPECT_NEAR(position->along, c.position->along, 1e-9);
        ASSERT_TRUE(position->crossed.has_value());
        EXPECT_NEAR(*position->crossed, *c.position->crossed, 1e-9);
    }
}

TEST(SendToPhoneViewTest, AFlickIsPredictedFromThePointersLastTenthOfASecond)
{
    FlickPrediction flick;
    EXPECT_EQ(flick.predictedEnd({ 5, 5 }), QPointF(5, 5)) << "nothing added";
    // Slow at first; the last 100 ms move 100 points to the right.
    flick.add(0, { 0, 0 });
    flick.add(400, { 10, 0 });
    flick.add(450, { 60, 0 });
    flick.add(500, { 110, 0 });
    // The window reaches back from 500 to 400 ms and includes the sample at 400: (110 - 10) / 0.1
    // s = 1000 points a second. Measured from 0 ms it would be 220.
    EXPECT_EQ(flick.velocity(), QPointF(1000, 0));
    EXPECT_NEAR(flick.predictedEnd({ 110, 0 }).x(), 110 + 1000 * FlickPrediction::coastSeconds, 1e-9);

    // A pointer that rests longer than the window before letting go has no speed left.
    flick.add(700, { 110, 0 });
    // Only the sample at 700 lies within the last 100 ms, and one sample gives no speed.
    EXPECT_EQ(flick.velocity(), QPointF(0, 0));
}

TEST_F(SendToPhoneTest, LettingGoSendsThroughThePredictedEndOrSpringsBack)
{
    // The phone has to answer the archive, or the view would stay in sending.
    phone.connect({ Step::receiveArchive(), Step::send(result()), Step::receiveAll() });
    phone.bringNear();
    auto view = makeView(noteRequest);
    const double W = view->width();
    const double w = view->cardSize().width();
    // Translations that put a share of the card past the right edge.
    const auto past = [&](double share) { return (W - w) / 2 + share * w; };

    // Slowly to 10% past the edge and let go: back to the centre.
    drag(view.get(), { { 0, { 10, 0 } }, { 500, { past(0.1), 0 } }, { 900, { past(0.1), 0 } } });
    // The pointer rests from 500 to 900 ms, so the predicted end is where it was let go, 10% past,
    // which is too little to send. The last position survives the spring back.
    EXPECT_EQ(view->state(), State::ready);
    EXPECT_EQ(view->offset(), QPointF(0, 0));
    ASSERT_TRUE(view->lastPosition());
    EXPECT_EQ(view->lastPosition()->edge, LinkEdge::right);

    // A flick to the same 10% whose coasting carries it 50% past.
    const double speed = (past(0.5) - past(0.1)) / FlickPrediction::coastSeconds;
    // The final 100 ms cover speed × 0.1, so the measured velocity is speed and coasting adds
    // speed × coastSeconds, exactly the 40% of the card missing to 50%.
    drag(view.get(), { { 0, { 10, 0 } }, { 1000, { past(0.1) - speed * 0.1, 0 } }, { 1100, { past(0.1), 0 } } });
    EXPECT_EQ(view->state(), State::sending);
    // At (W + w) / 2 the card's left side lies on the view's right edge; beyond it no part is
    // visible.
    EXPECT_GT(view->offset().x(), (W + w) / 2) << "the card flew off the right edge";
    waitUntil(view.get(), &SendToPhoneView::stateChanged, [&] { return view->state() == State::sent; });

    const std::vector<Frame> frames = withoutProximity(phone.hangUp());
    std::vector<std::uint8_t> kinds;
    // Runs of one type count once, since how many moves a gesture sends is not what is tested.
    for (const Frame& frame : frames) {
        if (kinds.empty() || kinds.back() != frame.type)
            kinds.push_back(frame.type);
    }
    // The first gesture: begin, moves, end undropped; the second: begin, moves, end dropped, the send.
    EXPECT_EQ(kinds, (std::vector<std::uint8_t> { 9, 10, 11, 9, 10, 11, 2, 3, 4, 5 }));
    const std::vector<Frame> ends = ofType(frames, 11);
    EXPECT_EQ(ends, (std::vector<Frame> { { 11, QByteArray(1, '\0') }, { 11, QByteArray(1, '\1') } }));
    const LinkDragPosition final = positionOf(ofType(frames, 10).back());
    EXPECT_EQ(final.edge, LinkEdge::right);
    EXPECT_EQ(final.progress, 1);
    // One selection: the gesture that sprang back asked for no archive.
    EXPECT_EQ(phone.selections, (std::vector<std::optional<LinkItemSelection>> { noteRequest.selection }));
}

TEST_F(SendToPhoneTest, AReleaseSendsOneForcedFinalMove)
{
    struct Case
    {
        const char* name;
        // A move to the left edge comes first.
        bool movedLeft;
        LinkEdge edge;
        // An edge not yet reached is given as just touched, progress 1 and crossed 0; at the edge
        // of the last position, crossed keeps its 0.9.
        LinkDragPosition final;
    };
    const std::vector<Case> cases {
        { "before any move", false, LinkEdge::right, { LinkEdge::right, 1, 0.5, 0.0 } },
        { "at the edge of the last position", true, LinkEdge::left, { LinkEdge::left, 1, 0.5, 0.9 } },
        { "at another edge", true, LinkEdge::top, { LinkEdge::top, 1, 0.5, 0.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new phone for each case, so its frames hold this case's gesture alone.
        LinkedPhone linked;
        linked.connect();
        linked.bringNear();
        auto view = std::make_unique<SendToPhoneView>(
            noteRequest, *linked.link, toasts, [] {}, [] {}, timeline.makeTimer());
        view->resize(1000, 800);
        // The centre goes to 500 - 500 - 0.4 w, so 0.4 + 0.5 = 0.9 of the card is past the left
        // edge.
        if (c.movedLeft)
            view->dragChanged({ -500 - 0.4 * view->cardSize().width(), 0 });
        view->release(c.edge);
        EXPECT_EQ(view->state(), State::sending);

        // The phone is hung up on while the send is under way; the drag's frames are already out
        // by then and are all this test reads.
        const std::vector<Frame> frames = withoutProximity(linked.hangUp());
        const std::vector<Frame> moves = ofType(frames, 10);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(positionOf(moves.back()), c.final);
        EXPECT_EQ(frames.front().type, 9) << "dragBegin first";
        EXPECT_EQ(ofType(frames, 9).size(), 1u);
        EXPECT_EQ(ofType(frames, 11), (std::vector<Frame> { { 11, QByteArray(1, '\1') } }));
    }
}

TEST_F(SendToPhoneTest, WithThePhoneFarTheCardMovesButNothingIsSent)
{
    phone.connect();
    auto view = makeView(noteRequest);
    EXPECT_FALSE(view->isNear());
    EXPECT_EQ(view->findChild<QLabel*>(u"sendToPhoneTitle"_s)->text(), u"Bring Ada's Phone next to this computer"_s);

    // Far and fast enough to send if the phone were near; here the card only springs back.
    drag(view.get(), { { 0, { 10, 0 } }, { 100, { 900, 0 } } });
    EXPECT_EQ(view->state(), State::ready);
    EXPECT_EQ(view->offset(), QPointF(0, 0));
    EXPECT_TRUE(withoutProximity(phone.hangUp()).empty());
    EXPECT_EQ(closes, 0);
}

TEST_F(SendToPhoneTest, EscapeClosesOnlyWhileReady)
{
    phone.connect();
    phone.bringNear();
    auto view = makeView(noteRequest);
    EXPECT_EQ(view->findChild<QLabel*>(u"sendToPhoneTitle"_s)->text(), u"Drag it to Ada's Phone"_s);
    view->dragChanged({ 50, 0 });
    // Escape also ends the drag that is under way, undropped; the close callback only counts, so
    // the same view goes on to the release below.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);

    view->release(LinkEdge::right);
    ASSERT_EQ(view->state(), State::sending);
    // Once sending, neither Escape nor dismissIfReady() may close the view: the count stays at 1.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    view->dismissIfReady();
    EXPECT_EQ(closes, 1);

    const std::vector<Frame> ends = ofType(phone.hangUp(), 11);
    EXPECT_EQ(ends, (std::vector<Frame> { { 11, QByteArray(1, '\0') }, { 11, QByteArray(1, '\1') } }));
}

TEST_F(SendToPhoneTest, SendingEndsInTheViewOrAfterHideInAToast)
{
    struct Case
    {
        const char* name;
        bool hide;
        Frame answer;
        State state;
        QString toast;
        // Closes counted at the moment the sending ends: a hidden view closes at once, a shown one
        // stays to show how it went.
        int closesAtOnce;
    };
    const std::vector<Case> cases {
        { "shown, sent", false, result(), State::sent, {}, 0 },
        { "shown, refused", false, { 7, "The phone is full." }, State::failed, {}, 0 },
        { "hidden, sent", true, result(), State::sent, u"Sent to Ada's Phone"_s, 1 },
        { "hidden, refused", true, { 7, "The phone is full." }, State::failed, u"The phone is full."_s, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closes = 0;
        hides = 0;
        LinkedPhone linked;
        linked.connect({ Step::receiveArchive(), Step::send(c.answer), Step::receiveAll() });
        linked.bringNear();
        ToastCenter shown(layers.settings);
        auto view = std::make_unique<SendToPhoneView>(
            noteRequest, *linked.link, shown, [this] { ++closes; }, [this] { ++hides; }, timeline.makeTimer());
        view->resize(1000, 800);
        view->release(LinkEdge::right);
        auto* hide = view->findChild<QPushButton*>(u"sendToPhoneHide"_s);
        // isVisible() would be false for a child of a view that is not shown; this asks whether it
        // would show with its parent.
        EXPECT_TRUE(hide->isVisibleTo(view.get()));
        if (c.hide)
            hide->click();
        EXPECT_EQ(hides, c.hide ? 1 : 0);

        waitUntil(view.get(), &SendToPhoneView::stateChanged, [&] { return view->state() != State::sending; });
        EXPECT_EQ(view->state(), c.state);
        EXPECT_EQ(closes, c.closesAtOnce);
        EXPECT_EQ(shown.current() ? shown.current()->message : QString(), c.toast);
        if (!c.hide && c.state == State::sent) {
            // A sent view stays for 800 ms before it closes; a failed one waits for its Close
            // button.
            timeline.advance(std::chrono::milliseconds(799));
            EXPECT_EQ(closes, 0);
            timeline.advance(std::chrono::milliseconds(1));
            EXPECT_EQ(closes, 1);
        }
        if (!c.hide && c.state == State::failed) {
            EXPECT_EQ(view->failureText(), u"The phone is full."_s);
            view->findChild<QPushButton*>(u"sendToPhoneClose"_s)->click();
            EXPECT_EQ(closes, 1);
        }
        linked.hangUp();
    }
}

TEST_F(SendToPhoneTest, EachShowReplacesThePanelAndAHiddenOneClosesOnlyItself)
{
    FakeWindowSystem windowSystem;
    SendToPhonePanel panels(toasts, windowSystem);
    std::vector<SendToPhonePanel::ContentRequest> contents;
    SendToPhonePanel::setContentMaker([&](const SendToPhonePanel::ContentRequest& request) -> QWidget* {
        contents.push_back(request);
        return new QWidget;
    });

    panels.show(noteRequest, *phone.link, nullptr);
    QPointer<QWidget> first = panels.panel();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // Hiding takes the panel off the screen and out of panel(), but does not delete it: its
    // content may still be sending.
    contents[0].onHide();
    EXPECT_FALSE(panels.panel());
    EXPECT_FALSE(first->isVisible());

    panels.show(noteRequest, *phone.link, nullptr);
    QPointer<QWidget> second = panels.panel();
    ASSERT_TRUE(second && second != first);
    contents[0].onClose();
    // deleteLater() waits for the event loop, so the deletions are carried out here; the QPointer
    // then turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the hidden panel goes once its content is done";
    EXPECT_EQ(panels.panel(), second) << "and takes no later panel with it";

    panels.show(noteRequest, *phone.link, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second) << "a new show replaces the panel on screen";
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_EQ(contents[2].request.selection, noteRequest.selection);
}

TEST_F(SendFromPasswordsTest, ThePasswordMenuSendsItsRecordToTheConnectedPhone)
{
    SendToPhoneMenu::setEntryMaker(&SendToPhoneButton::addTo);
    SendToPhonePanel::setContentMaker([](const SendToPhonePanel::ContentRequest& request) -> QWidget* {
        return new SendToPhoneView(request.request, request.link, request.toasts, request.onClose, request.onHide);
    });
    const auto mail = add({ u"Mail"_s });
    add({ u"Bank"_s });
    auto view = std::make_unique<PasswordsView>(ScreenEnvironment { *app, *services, context(), &toolBar },
                                                SidebarSelection::vault(VaultSection::passwords));
    view->resize(900, 600);
    view->reload();

    std::unique_ptr<QMenu> noLink(view->rowMenu(mail, nullptr));
    // Without a service there is no entry at all; with one but no phone, the entry exists and is
    // invisible, which lets it appear in a menu already open.
    EXPECT_FALSE(noLink->findChild<QAction*>(u"sendToPhoneEntry"_s)) << "no link service yet";

    LinkedPhone linked;
    // The service now belongs to services; linked keeps a plain pointer to it for connecting and
    // hanging up.
    services->setLink(std::move(linked.owned));
    std::unique_ptr<QMenu> menu(view->rowMenu(mail, nullptr));
    QAction* entry = menu->findChild<QAction*>(u"sendToPhoneEntry"_s);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->isVisible()) << "no phone connected";

    linked.connect({ Step::receiveArchive(), Step::send(result()), Step::receiveAll() });
    EXPECT_TRUE(entry->isVisible()) << "the open menu follows the phone";
    EXPECT_EQ(entry->text(), u"Send to Ada's Phone…"_s);
    EXPECT_EQ(menu->actions().indexOf(entry), 0);
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());

    entry->trigger();
    QWidget* panel = services->sendToPhone().panel();
    ASSERT_TRUE(panel);
    auto* send = panel->findChild<SendToPhoneView*>();
    ASSERT_TRUE(send);
    EXPECT_EQ(panel->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(layers.windowSystem.onAllWorkspaces, std::vector<QWindow*> { panel->windowHandle() });

    // The phone comes near only after the view has opened, and the view must take notice while on
    // screen.
    linked.bringNear();
    drag(send, { { 0, { 10, 0 } }, { 100, { 300, 0 } }, { 200, { 600, 0 } }, { 300, { 900, 0 } } });
    EXPECT_EQ(send->state(), State::sending);
    waitUntil(send, &SendToPhoneView::stateChanged, [&] { return send->state() == State::sent; });

    // The record goes by its id, and only the row whose menu was opened is sent, not Bank.
    EXPECT_EQ(linked.selections,
              (std::vector<std::optional<LinkItemSelection>> {
                  LinkItemSelection(LinkItemSelection::Kind::password, QList<QUuid> { mail->id }) }));
    // Hanging up ends the session too, which the last check on the menu entry relies on.
    const std::vector<Frame> frames = linked.hangUp();
    const std::vector<Frame> begins = ofType(frames, 9);
    ASSERT_EQ(begins.size(), 1u);
    const LinkDragItem item = LinkDragItem::fromJson(Json::decode(begins.front().payload));
    EXPECT_EQ(item.kind, LinkItemSelection::Kind::password);
    EXPECT_EQ(item.title, u"Mail"_s);
    ASSERT_TRUE(item.preview);
    const QImage row = QImage::fromData(*item.preview, "PNG");
    EXPECT_EQ(row.width(), 680) << "the row, 340 points wide at scale 2";
    EXPECT_EQ(row.pixelColor(row.width() / 2, 2), Palette::standardPalette(Palette::current()).color(QPalette::Base))
        << "on the control background, whatever the list's own background is";
    EXPECT_EQ(ofType(frames, 11), (std::vector<Frame> { { 11, QByteArray(1, '\1') } }));

    EXPECT_FALSE(entry->isVisible()) << "gone with the phone";
}
