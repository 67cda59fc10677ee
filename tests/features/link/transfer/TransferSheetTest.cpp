/*
 * Drives the transfer sheet through whole pairings and transfers and compares its panels, labels
 * and buttons with what the link service reports. Scripted phones connect to a link built over a
 * fake keychain; a script runs its steps in order, so a test lines up the frames of a transfer
 * before it clicks the button that starts it. Pairings go into the keychain before the link is
 * made, and the link has to exist before a phone connects. Tests then wait on signals of the
 * sheet, the link or the session, and find widgets by object name, where a missing widget is
 * itself a result.
 */
#include "features/link/transfer/TransferSheet.h"

#include "app/kit/Palette.h"
#include "features/link/badge/ProximityBadge.h"
#include "services/backup/ArchiveArrival.h"
#include "services/link/LinkService.h"
#include "support/Completion.h"
#include "support/FakeAppLayers.h"
#include "support/FakeKeychain.h"
#include "support/FakePhone.h"
#include "support/PairedPhones.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
// Results in UTF-8 (the default until ZXing 2).
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace transfer_sheet_test {

using namespace Qt::StringLiterals;
using Panel = TransferSheet::Panel;
using Step = FakePhone::Step;
using Frame = FakePhone::Frame;

// The test's writes to the keychain and the link's reads have to use the same service name, or the
// link would find no pairings.
const QString pairingService = u"test.link-pairing"_s;

// The counts a receiving side reports at the end of a transfer: result(3, 5, 0) is a frame of type
// 6 with the body {"restored":3,"skipped":5,"conflicts":0}.
Frame result(int restored, int skipped, int conflicts)
{
    return {
        6, u"{\"restored\":%1,\"skipped\":%2,\"conflicts\":%3}"_s.arg(restored).arg(skipped).arg(conflicts).toUtf8()
    };
}

// What a QR reader makes of the image, with the error correction level it found.
struct Reading
{
    QString text;
    QString level;
};

// Gives nothing when the image holds no valid code, so callers assert on the result before they
// use the text.
std::optional<Reading> readQRCode(const QImage& image)
{
    // The reader is told to expect one byte of brightness per pixel. The converted image stays in
    // a local because the view only points at its pixels.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // QImage pads each row to a multiple of four bytes: a code 45 pixels wide takes 48 bytes a
    // row. Without the row length the reader would see every row shifted against the one before.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    const ZXing::Result result
        = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!result.isValid())
        return std::nullopt;
    return Reading { QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel()) };
}

// The sheet over a real link service on the loopback, its pairings in a fake keychain and its
// phones real TLS peers.
class TransferSheetTest : public ::testing::Test
{
protected:
    // The order matters. The sheet withdraws its offer when it is destroyed, so it goes while the
    // link still exists, and the link is stopped before the phones are joined. The link pointer is
    // null if a test ended before makeLink().
    void TearDown() override
    {
        sheet.reset();
        if (link)
            link->stop();
        for (auto& phone : phones)
            phone->join();
        phones.clear();
        // Objects handed to deleteLater() wait for an event loop, and none runs after the test.
        // Delivering these events here deletes them while the fixture's members are still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Stores a pairing without involving a link, so it is called before makeLink(), which waits
    // until the stored pairings are read. The test with two phones pairs them at 100 and 200 and
    // expects them listed in that order.
    PairedDevice pair(const QString& name, double pairedAt)
    {
        return PairedPhones::pair(*keychain, pairingService, name, Timestamp::fromReferenceSeconds(pairedAt));
    }

    // The link service as start-up makes it, with the application's archive operations faked.
    void makeLink(bool started = true)
    {
        LinkService::Configuration configuration = PairedPhones::configuration(keychain, pairingService);
        // The size is read when an archive is asked for, not when the link is made, so a test can
        // still change archiveSize after makeLink().
        configuration.makeArchive = [this](const QString&, const std::optional<LinkItemSelection>&) {
            // Counting up gives each transfer a file of its own, archive-1 and then archive-2, so
            // a second send does not write over the first one's file.
            const QString path = folder.filePath(u"archive-%1.moravelle"_s.arg(++archives));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(archiveSize, 'v'));
            // The promise is finished before it leaves scope, because a QPromise destroyed
            // unfinished cancels its future. The caller therefore gets a future that already has
            // its path.
            QPromise<QString> made;
            made.start();
            made.addResult(path);
            made.finish();
            return made.future();
        };
        // Ends once the archive is whole, as the real restore does.
        configuration.restoreArchive = [this](const QString&, const QString&, const QString&,
                                              const std::shared_ptr<const ArchiveArrival>& arrival) {
            // restoreSummary is read inside the continuation, so the value that counts is the one
            // set by the time the last byte has arrived. Without an arrival the summary is ready
            // at once.
            if (arrival)
                return arrival->whole().then([this] { return restoreSummary; });
            return QtFuture::makeReadyFuture(restoreSummary);
        };
        // Pairings are waited for before the services get the link, because a sheet may already be
        // open and react to it, as in the first test.
        auto made = std::make_unique<LinkService>(std::move(configuration));
        PairedPhones::waitForPairings(*made);
        // Taken before the move. The services own the link from here on, and this pointer only
        // observes it.
        link = made.get();
        services->setLink(std::move(made));
        if (started) {
            link->start();
            PairedPhones::waitForPairings(*link);
        }
    }

    // When a sheet already exists, the new one is built first, the assignment then destroys the
    // old one, and only after that is the new one shown. A test that needs a time without any
    // sheet resets it before calling this.
    void open()
    {
        sheet = std::make_unique<TransferSheet>(*services);
        sheet->show();
    }

    // Connects the phone, which says hello and then runs `steps`; returns once its session is current.
    FakePhone& connect(const PairedDevice& device, std::vector<Step> steps)
    {
        // Phones are held by pointer, so the returned reference stays valid when a later
        // connection makes the vector grow. It ends in TearDown().
        phones.push_back(PairedPhones::connect(*link, device, std::move(steps)));
        return *phones.back();
    }

    // Waits for the phone to hang up and the link to let its session go.
    void waitForHangUp()
    {
        waitUntil(link, &LinkService::connectedDeviceChanged, [&] { return !link->connectedDevice(); });
    }

    // Searches at any depth and matches both name and type; hidden widgets are found too. Null
    // means that the sheet has no such widget, which several tests check for.
    template<typename Widget = QLabel> Widget* part(const QString& name) const
    {
        return sheet->findChild<Widget*>(name);
    }
    // The text of a label of the sheet, or a null text without one.
    QString textOf(const QString& name) const
    {
        const QLabel* label = part(name);
        return label ? label->text() : QString();
    }
    // Needs the button to exist at that moment, since part() gives null otherwise.
    void click(const QString& button) { QTest::mouseClick(part<QPushButton>(button), Qt::LeftButton); }

    // Suits only conditions that the sheet announces with changed(); for anything else the tests
    // wait on the link or the session.
    void waitForSheet(const std::function<bool()>& done) { waitUntil(sheet.get(), &TransferSheet::changed, done); }

    // Members are destroyed from the last to the first, so the services go before the layers they
    // were made from.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    LinkService* link = nullptr;
    QTemporaryDir folder;
    int archives = 0;
    // At 20 bytes an archive fits in a single chunk. A test that wants to see intermediate
    // progress sets a larger size.
    qint64 archiveSize = 20;
    // What the faked restore reports, in the order restored, skipped, conflicts.
    TransferSummary restoreSummary;
    std::unique_ptr<TransferSheet> sheet;
    std::vector<std::unique_ptr<FakePhone>> phones;
};

} // namespace transfer_sheet_test

using namespace transfer_sheet_test;

TEST_F(TransferSheetTest, WithoutAnActiveLinkItOnlyAsksForTheUnlock)
{
    // No link has been made yet, so the services have none to give. The same sheet then stays open
    // while the link appears and starts, which shows that it follows both changes without being
    // reopened.
    open();
    EXPECT_EQ(sheet->panel(), Panel::unlockFirst);
    EXPECT_EQ(textOf(u"unlockFirst"_s), u"Unlock Moravelle first."_s);
    EXPECT_FALSE(part<QPushButton>(u"pairAnother"_s)->isVisible());
    EXPECT_TRUE(part<QPushButton>(u"done"_s)->isVisible());

    // A locked vault leaves the link inactive: no offer is made for it.
    makeLink(false);
    EXPECT_EQ(sheet->panel(), Panel::unlockFirst);
    EXPECT_FALSE(link->pairingCode().has_value());

    link->start();
    // Starting the link is enough to move the sheet on. With no phone paired it goes straight to
    // pairing and makes an offer without a click.
    waitForSheet([&] { return sheet->panel() == Panel::pairing; });
    EXPECT_TRUE(link->pairingCode().has_value());
}

TEST_F(TransferSheetTest, AFirstPairingOffersACodeThatGoesWithTheSheet)
{
    makeLink();
    open();
    EXPECT_EQ(sheet->panel(), Panel::pairing);
    ASSERT_TRUE(link->pairingCode().has_value());
    // A copy, because the offer it belongs to is withdrawn below. It later shows that the link
    // stopped listening for this secret and that the next offer has a different one.
    const LinkSecret first = link->pairingCode()->secret;
    EXPECT_TRUE(link->isListening(first));
    EXPECT_EQ(part<QWidget>(u"pairingCode"_s)->accessibleName(), u"Pairing QR code"_s);
    EXPECT_EQ(textOf(u"pairingNote"_s),
              u"After this, your devices find each other on their own whenever Moravelle is open on both. They need "
              "to be on the same local network, with Bluetooth on."_s);
    EXPECT_FALSE(part<QPushButton>(u"pairAnother"_s)->isVisible());

    // Closing hides the sheet but does not destroy it, so the withdrawal checked here comes from
    // the closing alone.
    click(u"done"_s);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(link->pairingCode().has_value());
    EXPECT_FALSE(link->isListening(first));

    open();
    ASSERT_TRUE(link->pairingCode().has_value());
    EXPECT_NE(link->pairingCode()->secret, first);
    // Destroyed without being closed first, it still withdraws its offer.
    sheet.reset();
    EXPECT_FALSE(link->pairingCode().has_value());
}

TEST_F(TransferSheetTest, TheCodeReadsBackAsExactlyThePairingURLAtLevelM)
{
    makeLink();
    open();
    ASSERT_TRUE(link->pairingCode().has_value());
    // The encoded form of a URL is plain ASCII, so Latin-1 keeps every character and the text can
    // be compared exactly with what the reader returns.
    const QString url = QString::fromLatin1(link->pairingCode()->url().toEncoded());

    // One pixel per module, with a white quiet zone of four around the code.
    const QImage code = TransferSheet::makeQRCodeImage(url);
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.width(), code.height());
    // Takes off the two margins and the smallest code: an image 45 pixels wide leaves 45 - 8 - 21
    // = 16, a multiple of four, and so a code of 37 modules.
    EXPECT_EQ((code.width() - 8 - 21) % 4, 0) << "a QR code is 21 + 4n modules wide";
    const QImage border = code.convertToFormat(QImage::Format_Grayscale8);
    // The image is square, so one index serves as column and as row: the loop covers the top four
    // rows and the left four columns.
    for (int i = 0; i < border.width(); ++i)
        for (int edge = 0; edge < 4; ++edge) {
            ASSERT_EQ(qGray(border.pixel(i, edge)), 255);
            ASSERT_EQ(qGray(border.pixel(edge, i)), 255);
        }
    EXPECT_EQ(qGray(border.pixel(4, 4)), 0) << "a finder pattern starts right inside the quiet zone";

    const std::optional<Reading> raw = readQRCode(code);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->text, url);
    EXPECT_EQ(raw->level, u"M"_s);

    // As the sheet draws it, enlarged with sharp modules.
    const std::optional<Reading> drawn = readQRCode(part<QWidget>(u"pairingCode"_s)->grab().toImage());
    // The grab renders the widget as it appears on screen, so this also covers the enlarging,
    // which the one-pixel image above does not.
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->text, url);

    // The largest QR code holds 7,089 digits and fewer characters of other kinds, so 8,000 letters
    // fit in none. The null image is how the function reports it.
    EXPECT_TRUE(TransferSheet::makeQRCodeImage(QString(8000, u'a')).isNull()) << "too long for any QR code";
}

TEST_F(TransferSheetTest, APhoneThatScansTheCodePairsAndTheSheetShowsItConnected)
{
    makeLink();
    open();
    // The phone gets the secret from the drawn picture alone: the code is grabbed, read, parsed as
    // a URL and decoded. An error in any of these would give it a secret the link is not listening
    // for.
    const std::optional<Reading> scanned = readQRCode(part<QWidget>(u"pairingCode"_s)->grab().toImage());
    ASSERT_TRUE(scanned.has_value());
    const QUrlQuery query(QUrl(scanned->text).query());
    // The URL-safe alphabet replaces + and /, which have meanings of their own in a URL, so plain
    // Base64 decoding would not do.
    const LinkSecret secret(
        QByteArray::fromBase64(query.queryItemValue(u"k"_s).toLatin1(), QByteArray::Base64UrlEncoding));
    // This device is not put in the keychain. The link can know its ID and name only from the
    // phone itself, which is what the pairing checked at the end has to contain.
    const PairedDevice ada { QUuid::createUuid(), u"Ada's phone"_s, u"iOS"_s, secret, {} };

    connect(ada, { Step::receiveAll() });
    // No wait is needed, since connect() returns once the session is current. The offer has been
    // used up by then.
    EXPECT_EQ(sheet->panel(), Panel::connected);
    EXPECT_EQ(textOf(u"connectedTitle"_s), u"Connected to Ada's phone"_s);
    EXPECT_FALSE(link->pairingCode().has_value());
    ASSERT_EQ(link->pairings().size(), 1);
    EXPECT_EQ(link->pairings().front().id, ada.id);
}

TEST_F(TransferSheetTest, PairedPhonesAreWaitedForUntilOneConnects)
{
    const PairedDevice ada = pair(u"Ada's phone"_s, 100);
    const PairedDevice work = pair(u"Work phone"_s, 200);
    makeLink();
    open();
    EXPECT_EQ(sheet->panel(), Panel::waiting);
    EXPECT_FALSE(link->pairingCode().has_value()) << "no offer while phones are paired";
    EXPECT_EQ(textOf(u"waitingTitle"_s), u"Waiting for Ada's phone or Work phone"_s);
    EXPECT_EQ(textOf(u"waitingNote"_s),
              u"Open Moravelle on the iPhone and keep it near this computer. Both devices need to be on the same "
              "local network, with Bluetooth on."_s);
    const QList<ProximityBadge*> badges = sheet->findChildren<ProximityBadge*>();
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->deviceID(), ada.id);
    EXPECT_EQ(badges[1]->deviceID(), work.id);
    EXPECT_TRUE(part<QPushButton>(u"pairAnother"_s)->isVisible());

    click(u"pairAnother"_s);
    EXPECT_TRUE(sheet->isPairingAnother());
    EXPECT_EQ(sheet->panel(), Panel::pairing);
    EXPECT_TRUE(link->pairingCode().has_value());
    EXPECT_FALSE(part<QPushButton>(u"pairAnother"_s)->isVisible());

    // The phone goes away: for the moment between its session and its device, the sheet waits.
    std::vector<Panel> whileDeviceWithoutSession;
    // Also called when the session begins, but then there is a session and nothing is recorded.
    // Only the gap in which the session is gone and the device is not yet released adds an entry,
    // so exactly one is expected.
    QObject::connect(link, &LinkService::sessionChanged, sheet.get(), [&] {
        if (!link->session() && link->connectedDevice())
            whileDeviceWithoutSession.push_back(sheet->panel());
    });
    // The phone holds the connection until go(), which leaves time to examine the connected panel
    // before it hangs up.
    FakePhone& phone = connect(ada, { Step::waitForGo(), Step::closeHalfWay({}) });
    EXPECT_EQ(sheet->panel(), Panel::connected);
    EXPECT_FALSE(sheet->isPairingAnother());
    EXPECT_EQ(textOf(u"connectedTitle"_s), u"Connected to Ada's phone"_s);
    EXPECT_EQ(part<QPushButton>(u"send"_s)->text(), u"Send to Ada's phone"_s);
    EXPECT_EQ(part<QPushButton>(u"receive"_s)->text(), u"Receive from Ada's phone"_s);
    EXPECT_EQ(part<QWidget>(u"outcomeBox"_s), nullptr);
    // Hidden children would be counted as well, so the two badges of the waiting panel have to be
    // gone, not merely out of sight.
    ASSERT_EQ(sheet->findChildren<ProximityBadge*>().size(), 1);
    EXPECT_EQ(sheet->findChildren<ProximityBadge*>().front()->deviceID(), ada.id);

    phone.go();
    waitForHangUp();
    EXPECT_EQ(whileDeviceWithoutSession, std::vector { Panel::waiting });
    // The phone connected with the secret of its stored pairing, not with the one on offer, so the
    // session did not use the offer up.
    EXPECT_EQ(sheet->panel(), Panel::pairing) << "the offer asked for is still open";
}

TEST_F(TransferSheetTest, AnUnreadableKeyringShowsAHintAndOffersNothing)
{
    // Set before makeLink(), because the link reads its pairings in there. The assertion below
    // makes sure that the link itself met the failure before the sheet is judged.
    keychain->failure = KeychainStatus::interactionNotAllowed;
    makeLink();
    ASSERT_NE(link->pairingStoreStatus(), KeychainStatus::success);
    open();
    EXPECT_EQ(sheet->panel(), Panel::keyringUnreadable);
    EXPECT_FALSE(textOf(u"keyringHint"_s).isEmpty());
    EXPECT_FALSE(link->pairingCode().has_value());
    EXPECT_FALSE(part<QPushButton>(u"pairAnother"_s)->isVisible());
}

TEST_F(TransferSheetTest, ASendShowsItsProgressThenTheCountsTheOtherSideGave)
{
    const PairedDevice ada = pair(u"Ada's phone"_s, 100);
    makeLink();
    open();
    // Three chunks' worth, so that the bar moves in steps.
    archiveSize = 600'000;
    // Two transfers in one session: for each, the phone takes a frame, counts the archive in and
    // answers with its counts. The last step keeps it reading until the test ends.
    connect(ada,
            { Step::receive(), Step::countArchive(), Step::send(result(3, 5, 0)), Step::receive(), Step::countArchive(),
              Step::send(result(0, 0, 1)), Step::receiveAll() });

    // What the sheet showed at one change of the session's activity. A null percentage and a bar
    // of -1 mean that the widget was missing, which a value of 0 could not tell apart from a
    // transfer just begun.
    struct Seen
    {
        LinkSession::Activity activity;
        QString title;
        bool busy = false;
        QString percent;
        int bar = -1;
        bool outcome = false;
    };
    std::vector<Seen> seen;
    // Qt calls slots in the order they were connected. This one is added after the phone has
    // connected, so the labels it reads already match the activity it records.
    QObject::connect(link->session(), &LinkSession::activityChanged, sheet.get(), [&] {
        const auto* bar = part<QProgressBar>(u"progressBar"_s);
        seen.push_back({ link->session()->activity(), textOf(u"progressTitle"_s),
                         part<QProgressBar>(u"busyIndicator"_s) != nullptr, textOf(u"progressPercent"_s),
                         bar ? bar->value() : -1, part<QWidget>(u"outcomeBox"_s) != nullptr });
    });

    click(u"send"_s);
    waitForSheet([&] { return sheet->outcome().has_value(); });
    EXPECT_EQ(*sheet->outcome(), (LinkSession::Outcome { LinkSession::Direction::sent, { 3, 5, 0 } }));

    // One entry for the preparation, at least two while sending and one for the end. With fewer,
    // the list of percentages below could be empty and front() would have nothing to return.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front().title, u"Preparing this computer's vault…"_s);
    EXPECT_TRUE(seen.front().busy);
    EXPECT_TRUE(seen.front().percent.isNull());
    std::vector<QString> percents;
    // Leaves out the first entry, which is the preparation, and the last, which is the idle state.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        const Seen& s = seen[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(s.activity.kind, LinkSession::Activity::sending);
        EXPECT_EQ(s.title, u"Sending to Ada's phone…"_s);
        EXPECT_FALSE(s.busy);
        // The bar counts in thousandths: after the first chunk the progress is 0.4369, which gives
        // 437.
        EXPECT_EQ(s.bar, qRound(s.activity.progress * 1000));
        EXPECT_FALSE(s.outcome);
        percents.push_back(s.percent);
    }
    EXPECT_EQ(percents.front(), u"0%"_s);
    EXPECT_EQ(percents.back(), u"100%"_s);
    // The three chunks end at 262,144, 524,288 and 600,000 bytes, which read as 44%, 87% and 100%.
    EXPECT_NE(std::find(percents.begin(), percents.end(), u"44%"_s), percents.end()) << "262,144 of 600,000 bytes";
    EXPECT_EQ(seen.back().activity.kind, LinkSession::Activity::idle);

    EXPECT_EQ(textOf(u"outcomeTitle"_s), u"Sent to Ada's phone"_s);
    EXPECT_EQ(textOf(u"outcomeRestored"_s), u"3 new items added"_s);
    EXPECT_EQ(textOf(u"outcomeSkipped"_s), u"5 were already there"_s);
    // A conflict count of zero leaves its row out, unlike the other two counts, which keep their
    // rows at zero.
    EXPECT_EQ(part(u"outcomeConflicts"_s), nullptr);

    // The box goes while the next transfer runs; zeros still show their rows.
    seen.clear();
    click(u"send"_s);
    // Cleared within the click itself, before any event loop runs. Otherwise the wait below would
    // be satisfied by the outcome of the first transfer.
    EXPECT_FALSE(sheet->outcome().has_value());
    waitForSheet([&] { return sheet->outcome().has_value(); });
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.front().outcome);
    EXPECT_EQ(textOf(u"outcomeRestored"_s), u"0 new items added"_s);
    EXPECT_EQ(textOf(u"outcomeSkipped"_s), u"0 were already there"_s);
    EXPECT_EQ(textOf(u"outcomeConflicts"_s), u"1 differed on both devices — both versions were kept"_s);
    EXPECT_EQ(part(u"outcomeConflicts"_s)->palette().color(QPalette::WindowText), Palette::warning());
}

TEST_F(TransferSheetTest, AReceiveShowsItsStepsAndTheMergedCounts)
{
    const PairedDevice ada = pair(u"Ada's phone"_s, 100);
    makeLink();
    open();
    restoreSummary = { 2, 7, 1 };
    // After the request the phone announces 20 bytes, sends them in pieces of 14 and 6 and closes
    // with an empty frame. The progress is therefore 0%, then 14 of 20 or 70%, then 100%.
    connect(ada,
            { Step::receive(), Step::send({ 3, "20" }), Step::send({ 4, QByteArray(14, 'a') }),
              Step::send({ 4, QByteArray(6, 'b') }), Step::send({ 5, {} }), Step::receive(), Step::receiveAll() });
    std::vector<QString> titles;
    QObject::connect(link->session(), &LinkSession::activityChanged, sheet.get(), [&] {
        const QString title = textOf(u"progressTitle"_s);
        const QString percent = textOf(u"progressPercent"_s);
        // The step without a percentage keeps its bare title. At the end neither label exists, so
        // the last entry is a null string.
        titles.push_back(percent.isNull() ? title : title + u' ' + percent);
    });

    click(u"receive"_s);
    waitForSheet([&] { return sheet->outcome().has_value(); });
    EXPECT_EQ(
        titles,
        (std::vector<QString> { u"Receiving from Ada's phone… 0%"_s, u"Receiving from Ada's phone… 70%"_s,
                                u"Receiving from Ada's phone… 100%"_s, u"Adding to this computer…"_s, QString() }));
    EXPECT_EQ(textOf(u"outcomeTitle"_s), u"Received from Ada's phone"_s);
    EXPECT_EQ(textOf(u"outcomeRestored"_s), u"2 new items added"_s);
    EXPECT_EQ(textOf(u"outcomeSkipped"_s), u"7 were already there"_s);
    EXPECT_EQ(textOf(u"outcomeConflicts"_s), u"1 differed on both devices — both versions were kept"_s);
}

TEST_F(TransferSheetTest, AFailureLastsUntilTheNextSessionWhileTheOutcomeStays)
{
    const PairedDevice ada = pair(u"Ada's phone"_s, 100);
    makeLink();
    open();
    // The phone hangs up right after its counts, so the outcome has to outlast the session that
    // produced it.
    connect(ada, { Step::receive(), Step::countArchive(), Step::send(result(1, 1, 0)), Step::closeHalfWay({}) });
    click(u"send"_s);
    waitForSheet([&] { return sheet->outcome().has_value(); });
    waitForHangUp();
    EXPECT_EQ(sheet->panel(), Panel::waiting);

    // The same device again, in a new session. This time it answers with a frame of type 7, whose
    // body is the message to show, and then stays connected so that the message can be read.
    FakePhone& second = connect(ada,
                                { Step::receive(), Step::countArchive(), Step::send({ 7, "The phone is full." }),
                                  Step::waitForGo(), Step::closeHalfWay({}) });
    EXPECT_EQ(textOf(u"outcomeTitle"_s), u"Sent to Ada's phone"_s) << "a reconnection keeps the outcome";
    click(u"send"_s);
    waitForSheet([&] { return sheet->errorMessage().has_value(); });
    EXPECT_EQ(textOf(u"transferError"_s), u"The phone is full."_s);
    EXPECT_EQ(part(u"transferError"_s)->palette().color(QPalette::WindowText), Palette::warning());
    EXPECT_EQ(part<QWidget>(u"outcomeBox"_s), nullptr) << "the failed transfer cleared it when it began";

    second.go();
    waitForHangUp();
    // The message is dropped as soon as its session ends, before another phone connects.
    EXPECT_FALSE(sheet->errorMessage().has_value());
    connect(ada, { Step::receiveAll() });
    EXPECT_EQ(part(u"transferError"_s), nullptr);
    EXPECT_EQ(sheet->panel(), Panel::connected);
}

TEST_F(TransferSheetTest, ATransferOutlivesItsSheetAndOnlyTheSessionsOutcomeShowsLater)
{
    const PairedDevice ada = pair(u"Ada's phone"_s, 100);
    makeLink();
    open();
    // The counts are held back until go(), so the transfer is still running while one sheet is
    // destroyed and the next one opened.
    connect(
        ada,
        { Step::receive(), Step::countArchive(), Step::waitForGo(), Step::send(result(4, 0, 0)), Step::receiveAll() });
    click(u"send"_s);
    waitUntil(link->session(), &LinkSession::activityChanged,
              [&] { return link->session()->activity().kind == LinkSession::Activity::sending; });
    sheet.reset();
    open();
    // The new sheet started nothing itself; it takes the running transfer from the session's
    // activity.
    EXPECT_EQ(textOf(u"progressTitle"_s), u"Sending to Ada's phone…"_s);

    phones.back()->go();
    waitUntil(link->session(), &LinkSession::activityChanged,
              [&] { return link->session()->activity().kind == LinkSession::Activity::idle; });
    // Lets the sheet handle anything still queued, so that the missing box below is not just a box
    // that has yet to appear.
    QCoreApplication::processEvents();
    // The counts arrived while this sheet was open, for a transfer it had not started, so it shows
    // no outcome.
    EXPECT_FALSE(sheet->outcome().has_value());
    EXPECT_EQ(part<QWidget>(u"outcomeBox"_s), nullptr);
    EXPECT_TRUE(part<QPushButton>(u"send"_s)->isVisible());
}

TEST_F(TransferSheetTest, ATransferThePhoneStartsShowsItsProgressButLeavesTheSheetsOwnOutcome)
{
    const PairedDevice ada = pair(u"Ada's phone"_s, 100);
    makeLink();
    open();
    // After go() the phone starts a transfer itself: it asks to receive, so this computer is again
    // the sender, and the phone answers with other counts, 9 and 8, to tell the two transfers
    // apart.
    FakePhone& phone = connect(ada,
                               { Step::receive(), Step::countArchive(), Step::send(result(3, 5, 0)), Step::waitForGo(),
                                 Step::send({ 2, "receive" }), Step::countArchive(), Step::send(result(9, 8, 0)),
                                 Step::receiveAll() });
    click(u"send"_s);
    waitForSheet([&] { return sheet->outcome().has_value(); });

    std::vector<QString> titles;
    QObject::connect(link->session(), &LinkSession::activityChanged, sheet.get(),
                     [&] { titles.push_back(textOf(u"progressTitle"_s)); });
    phone.go();
    // The sheet's own outcome would be no use for this wait, since it has had a value since the
    // first transfer.
    waitUntil(link->session(), &LinkSession::lastOutcomeChanged,
              [&] { return link->session()->lastOutcome().has_value(); });
    QCoreApplication::processEvents();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), u"Preparing this computer's vault…"_s);
    EXPECT_EQ(textOf(u"outcomeRestored"_s), u"3 new items added"_s) << "the sheet's own outcome stays";

    // The next presentation has no outcome of its own: the session's shows.
    sheet.reset();
    open();
    EXPECT_EQ(textOf(u"outcomeTitle"_s), u"Sent to Ada's phone"_s);
    EXPECT_EQ(textOf(u"outcomeRestored"_s), u"9 new items added"_s);
    EXPECT_EQ(textOf(u"outcomeSkipped"_s), u"8 were already there"_s);
}

TEST_F(TransferSheetTest, NamesAndPercentagesReadAsInEnglish)
{
    // No names give an empty text, two are joined by "or" alone, and from three on a comma also
    // stands before the "or".
    const struct
    {
        QStringList names;
        QString text;
    } lists[] = {
        { {}, QString() },
        { { u"A"_s }, u"A"_s },
        { { u"A"_s, u"B"_s }, u"A or B"_s },
        { { u"A"_s, u"B"_s, u"C"_s }, u"A, B, or C"_s },
    };
    for (const auto& [names, text] : lists)
        EXPECT_EQ(TransferSheet::alternatives(names), text) << names.join(u'|').toStdString();

    // Fixed, so that the result does not depend on the machine's locale; some languages put a
    // space before the percent sign.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Rounded to the nearest whole percent: 0.004 is still 0%, and 0.996 already reads 100%
    // although the transfer is not complete.
    const struct
    {
        double fraction;
        QString text;
    } percentages[]
        = { { 0, u"0%"_s }, { 0.42, u"42%"_s }, { 0.004, u"0%"_s }, { 0.996, u"100%"_s }, { 1, u"100%"_s } };
    for (const auto& [fraction, text] : percentages)
        EXPECT_EQ(TransferSheet::percentText(fraction, english), text) << fraction;
}
