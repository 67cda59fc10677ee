#include "features/link/badge/ProximityBadge.h"

#include "app/kit/Palette.h"
#include "services/link/proximity/ProximityMonitor.h"
#include "support/FakeBleScanner.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>

namespace proximity_badge_test {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using State = BleScanner::State;
using Look = ProximityBadge::Look;

PairedDevice phone(const QString& name, char secret)
{
    return { QUuid::createUuid(), name, u"iOS"_s, LinkSecret(QByteArray(LinkSecret::size, secret)), {} };
}

// Badges over a monitor whose radio and clock the test drives.
class ProximityBadgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        monitor.monitor({ desk, work });
        QCoreApplication::processEvents();
    }

    void hear(const PairedDevice& device, int rssi)
    {
        scanners.latest->advertise({ proximityServiceUUID(device.secret) }, rssi);
    }

    static QString textOf(const ProximityBadge& badge) { return badge.findChild<QLabel*>(u"badgeText"_s)->text(); }

    const PairedDevice desk = phone(u"Desk phone"_s, 'a');
    const PairedDevice work = phone(u"Work phone"_s, 'b');
    ProximityEstimator::Clock::time_point now {};
    FakeBleScanners scanners;
    ProximityMonitor monitor { scanners.factory(), [this] { return now; } };
};

const QString slashedAntenna = u"antenna.radiowaves.left.and.right.slash"_s;

} // namespace proximity_badge_test

using namespace proximity_badge_test;

TEST_F(ProximityBadgeTest, EachRadioStateAndReadingGivesItsLine)
{
    struct Case
    {
        const char* name;
        State state;
        std::optional<int> deskReading;
        Look look;
    };
    const std::vector<Case> cases {
        { "off",
          State::poweredOff,
          std::nullopt,
          { slashedAntenna, Palette::warning(),
            u"Turn on Bluetooth so this computer can tell when Desk phone is right next to it."_s } },
        { "not allowed",
          State::unauthorized,
          std::nullopt,
          { slashedAntenna, Palette::warning(),
            u"Allow Moravelle to use Bluetooth: the system's Bluetooth service refused it access."_s } },
        { "no radio",
          State::unsupported,
          std::nullopt,
          { slashedAntenna, Palette::warning(), u"Bluetooth isn't available on this computer."_s } },
        { "near",
          State::poweredOn,
          -40,
          { u"iphone.gen3.radiowaves.left.and.right"_s, Palette::accent(),
            u"Desk phone is right next to this computer"_s } },
        { "heard but not near",
          State::poweredOn,
          -70,
          { u"iphone.gen3"_s, Palette::secondary(),
            u"Desk phone is nearby. Bring it closer to drag items across."_s } },
        { "not heard",
          State::poweredOn,
          std::nullopt,
          { u"iphone.gen3.slash"_s, Palette::secondary(), u"Desk phone isn't nearby"_s } },
        { "state unknown, readings still answer",
          State::unknown,
          -70,
          { u"iphone.gen3"_s, Palette::secondary(),
            u"Desk phone is nearby. Bring it closer to drag items across."_s } },
        { "state unknown, no reading",
          State::unknown,
          std::nullopt,
          { u"iphone.gen3.slash"_s, Palette::secondary(), u"Desk phone isn't nearby"_s } },
    };
    // One badge throughout: it redraws from the monitor's signals alone.
    ProximityBadge badge(desk, &monitor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a radio that has forgotten every reading.
        scanners.latest->setState(State::poweredOff);
        scanners.latest->setState(c.state);
        if (c.deskReading)
            hear(desk, *c.deskReading);
        ASSERT_TRUE(badge.shown().has_value());
        EXPECT_EQ(*badge.shown(), c.look);
        EXPECT_EQ(textOf(badge), c.look.text);
        EXPECT_EQ(badge.accessibleName(), c.look.text);
    }
}

TEST_F(ProximityBadgeTest, AReadingCountsAsNearbyForFourSecondsThenGoesOnTheNextTick)
{
    ProximityBadge badge(desk, &monitor);
    hear(desk, -70);
    const QString nearby = u"Desk phone is nearby. Bring it closer to drag items across."_s;
    EXPECT_EQ(textOf(badge), nearby);

    now += 3s;
    monitor.expireStale();
    EXPECT_EQ(textOf(badge), nearby);

    now += 1500ms;
    EXPECT_EQ(textOf(badge), nearby) << "nothing redraws it before the monitor's tick";
    monitor.expireStale();
    EXPECT_EQ(textOf(badge), u"Desk phone isn't nearby"_s);
    EXPECT_EQ(badge.shown()->symbol, u"iphone.gen3.slash"_s);
}

TEST_F(ProximityBadgeTest, BadgesOnOneMonitorAnswerEachForItsOwnPhone)
{
    ProximityBadge deskBadge(desk, &monitor);
    ProximityBadge workBadge(work, &monitor);
    hear(desk, -40);
    EXPECT_EQ(textOf(deskBadge), u"Desk phone is right next to this computer"_s);
    EXPECT_EQ(textOf(workBadge), u"Work phone isn't nearby"_s);

    scanners.latest->setState(State::poweredOff);
    EXPECT_EQ(textOf(deskBadge), u"Turn on Bluetooth so this computer can tell when Desk phone is right next to it."_s);
    EXPECT_EQ(textOf(workBadge), u"Turn on Bluetooth so this computer can tell when Work phone is right next to it."_s);
}

TEST_F(ProximityBadgeTest, WithoutAMonitorItShowsNothingAndTakesNoSpace)
{
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* badge = new ProximityBadge(desk, nullptr, &column);
    layout->addWidget(badge);
    column.show();
    EXPECT_FALSE(badge->shown().has_value());
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(layout->sizeHint().height(), 0);
}

TEST_F(ProximityBadgeTest, ACentredBadgeGetsTheHeightOfEveryLineItWrapsTo)
{
    // The sheet centres its badges; the text must neither be cut when it wraps nor wrap when it fits.
    for (const int width : { 180, 900 }) {
        SCOPED_TRACE(width);
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        auto* badge = new ProximityBadge(desk, &monitor, &column);
        layout->addWidget(badge, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        scanners.latest->setState(State::poweredOff);
        column.resize(width, 400);
        column.show();
        QCoreApplication::processEvents();

        const auto* text = badge->findChild<QLabel*>(u"badgeText"_s);
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        const int lineHeight = text->fontMetrics().lineSpacing();
        if (width > 600)
            EXPECT_LT(text->height(), 2 * lineHeight);
        else
            EXPECT_GE(text->height(), 2 * lineHeight);
    }
}
