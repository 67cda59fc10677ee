#include "services/scanning/mrz/MRZRecognition.h"

#include "services/scanning/mrz/MRZLineLocator.h"
#include "services/scanning/mrz/MRZParser.h"
#include "support/MRZImages.h"
#include "support/TextImages.h"

#include <QtConcurrent>
#include <gtest/gtest.h>

namespace {

const MRZDetails passportDetails { DocumentKind::passport, QStringLiteral("L898902C3"), QDate(2012, 4, 15) };
const MRZDetails cardDetails { DocumentKind::idCard, QStringLiteral("D23145890"), QDate(2012, 4, 15) };

// Stands in for the recogniser: hands out the given pages' lines in turn and counts the pages read.
struct FakeMRZLineReader
{
    QList<QStringList> pages;
    int read = 0;

    MRZLineReader reader()
    {
        return [this](const QImage&) { return pages.value(read++); };
    }
};

TEST(DetectMRZTest, firstPageWithAZoneWinsAndLaterPagesAreNotRead)
{
    const QImage page(8, 8, QImage::Format_RGB32);
    const QStringList noZone { QStringLiteral("Surname"), QStringLiteral("ERIKSSON") };

    FakeMRZLineReader secondOnly { { noZone, MRZSpecimen::td3, MRZSpecimen::td1 } };
    EXPECT_EQ(detectMRZ({ page, page, page }, secondOnly.reader()), passportDetails);
    EXPECT_EQ(secondOnly.read, 2);

    FakeMRZLineReader both { { MRZSpecimen::td1, MRZSpecimen::td3 } };
    EXPECT_EQ(detectMRZ({ page, page }, both.reader()), cardDetails);
    EXPECT_EQ(both.read, 1);

    FakeMRZLineReader none { { noZone, {} } };
    EXPECT_EQ(detectMRZ({ page, page }, none.reader()), std::nullopt);
    EXPECT_EQ(none.read, 2);
    EXPECT_EQ(detectMRZ({}, none.reader()), std::nullopt);
}

struct PageCase
{
    const char* layout;
    QStringList zone;
    MRZDetails expected;
};

class MRZPagesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(ocrbFontInstalled()) << "the OCR-B font (fonts-ocr-b) is missing"; }
};

// Zones printed in OCR-B from 28 to 60 pixels, upright and turned by up to 2 degrees with grain, are
// read character for character: the grid repairs what the recogniser alone gets wrong (filler runs
// and so the lines' lengths).
TEST_F(MRZPagesTest, zonesAreReadWholeAtEverySizeAndSmallRotations)
{
    const PageCase layouts[] = {
        { "TD3", MRZSpecimen::td3, passportDetails },
        { "TD1", MRZSpecimen::td1, cardDetails },
        { "TD2", MRZSpecimen::td2, cardDetails },
    };
    const struct
    {
        int size;
        double rotation;
        double noise;
    } takes[] = { { 28, -1.5, 20.0 }, { 44, 0.0, 0.0 }, { 60, 2.0, 12.0 } };
    for (const PageCase& layout : layouts) {
        for (const auto& take : takes) {
            const QImage page = mrzPageImage(MRZPage { layout.zone, take.size, take.rotation, take.noise, 7 });
            const std::string name = std::string(layout.layout) + " at " + std::to_string(take.size) + " px, "
                + std::to_string(take.rotation) + " degrees";
            const QStringList lines = recognizeMRZLines(page);
            EXPECT_EQ(lines, layout.zone) << name;
            EXPECT_EQ(parseMRZ(lines), layout.expected) << name;
        }
    }
}

// Glyphs printed off their places, so that no row follows one grid and the locator finds none: the
// recogniser still sees the lines, and its boxes are read on the grid.
TEST_F(MRZPagesTest, linesTheLocatorMissesAreReadInTheRecognisersBoxes)
{
    const QImage page = mrzPageImage(MRZPage { MRZSpecimen::td3, 32, 0.0, 5.0, 3, 0.0, {}, 0.17 });
    ASSERT_TRUE(MRZLineLocator::locate(page).isEmpty());
    const QStringList lines = recognizeMRZLines(page);
    EXPECT_EQ(lines.mid(0, 2), MRZSpecimen::td3) << qPrintable(lines.join(QLatin1Char('\n')));
    EXPECT_EQ(parseMRZ(lines), passportDetails);
}

// A passport whose optional data fills its field has no filler in its second line.
TEST_F(MRZPagesTest, aPassportWithFullOptionalDataIsRead)
{
    const QStringList zone { MRZSpecimen::td3[0], QStringLiteral("L898902C36UTO7408122F1204159ZE184226B1234508") };
    const QImage page = mrzPageImage(MRZPage { zone, 40, 0.5, 8.0, 5 });
    EXPECT_EQ(detectMRZ({ page }), passportDetails);
}

TEST_F(MRZPagesTest, pagesWithoutAZoneGiveNone)
{
    const QImage prose = drawTextPage({ QStringLiteral("Dear Anna, the renewal of your passport is due."),
                                        QStringLiteral("Please bring two photographs and the old passport"),
                                        QStringLiteral("to the office on Tuesday, 15 April, before noon.") },
                                      { 1400, 500 }, 32)
                             .image;
    // Fixed-pitch rows of the zone's characters that form no zone.
    const QImage code = drawTextPage({ QStringLiteral("for (int i = 0; i < count; ++i) total <<= shift;"),
                                       QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<<<<<<<<"),
                                       QStringLiteral("X<Y<Z<1<2<3<4<5<6<7<8<9<0<A<B<C<D<E<F<G<H<I") },
                                     { 1400, 500 }, 28, QStringLiteral("DejaVu Sans Mono"))
                            .image;
    QImage blank(1200, 800, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (const QImage& page : { prose, code, blank })
        EXPECT_EQ(detectMRZ({ page }), std::nullopt);
}

// As the document editor runs it: on a worker thread, which draws its own glyphs and engine.
TEST_F(MRZPagesTest, readsOnAWorkerThread)
{
    const QImage page = mrzPageImage(MRZPage { MRZSpecimen::td2, 30, -1.0, 10.0, 8 });
    EXPECT_EQ(QtConcurrent::run([page] { return detectMRZ({ page }); }).result(), cardDetails);
}

TEST_F(MRZPagesTest, theFirstOfTwoZonePagesWins)
{
    const QImage card = mrzPageImage(MRZPage { MRZSpecimen::td1, 36, 1.0, 10.0, 3 });
    const QImage passport = mrzPageImage(MRZPage { MRZSpecimen::td3, 36, -1.0, 10.0, 4 });
    const QImage letter = drawTextPage({ QStringLiteral("Nothing to read here.") }).image;
    EXPECT_EQ(detectMRZ({ card, passport }), cardDetails);
    EXPECT_EQ(detectMRZ({ passport, card }), passportDetails);
    EXPECT_EQ(detectMRZ({ letter, passport }), passportDetails);
}

} // namespace
