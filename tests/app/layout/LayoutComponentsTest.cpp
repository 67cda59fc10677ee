#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/IconButton.h"
#include "app/kit/Palette.h"
#include "app/layout/DetailCard.h"
#include "app/layout/DetailRow.h"
#include "app/layout/DividedLayout.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/SectionLabel.h"
#include "app/layout/TrashHeader.h"
#include "app/layout/TrashedItemBanner.h"
#include "app/layout/VaultSplitLayout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

namespace {

class LayoutComponentsTest : public ::testing::Test
{
protected:
    void SetUp() override { Appearance::shared().setColorSchemeOverride(ColorScheme::light); }
    void TearDown() override { SetUp(); }
};

// Runs a test in a time zone of its choice and puts the old one back.
class LocalTimeZone
{
public:
    explicit LocalTimeZone(const char* zone)
        : m_old(qgetenv("TZ"))
        , m_hadOld(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalTimeZone()
    {
        if (m_hadOld)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_hadOld;
};

QLabel* valueLabel(const QString& text)
{
    return new QLabel(text);
}

// Lays `widget` out at `width` and its height for that width, on screen.
void showAt(QWidget& widget, int width)
{
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    QCoreApplication::processEvents();
}

int textColumnLeft()
{
    return DetailRow::horizontalMargin + DetailRow::labelWidth + DetailRow::spacing;
}

} // namespace

TEST_F(LayoutComponentsTest, CardDrawsADividerBetweenEachTwoRowsShownInsetFromTheLeadingEdge)
{
    DetailCard card(QStringLiteral("Login"));
    auto* username = new DetailRow(QStringLiteral("Username"), valueLabel(QStringLiteral("alice")));
    auto* nickname = new DetailRow(QStringLiteral("Nickname"), valueLabel(QStringLiteral("Work")));
    auto* website = new DetailRow(QStringLiteral("Website"), valueLabel(QStringLiteral("example.com")));
    for (DetailRow* row : { username, nickname, website })
        card.addRow(row);
    showAt(card, 460);

    DividedLayout* rows = card.rows();
    QList<QRect> lines = rows->dividerRects();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
              QRect(DividedLayout::dividerInset, username->geometry().bottom() + 1,
                    rows->width() - DividedLayout::dividerInset, 1));
    EXPECT_EQ(lines[0].bottom() + 1, nickname->y());
    EXPECT_EQ(lines[1].top(), nickname->geometry().bottom() + 1);
    EXPECT_EQ(lines[1].bottom() + 1, website->y());
    EXPECT_EQ(website->geometry().bottom(), rows->height() - 1); // nothing below the last row

    // The line is painted where it is placed, and the inset stays the card's colour.
    const QImage image = rows->grab().toImage();
    const int y = lines[0].top();
    EXPECT_NE(image.pixelColor(DividedLayout::dividerInset + 4, y),
              image.pixelColor(DividedLayout::dividerInset - 4, y));
    EXPECT_EQ(image.pixelColor(DividedLayout::dividerInset - 4, y),
              image.pixelColor(DividedLayout::dividerInset - 4, y - 4));

    // A row the record does not have takes its divider with it.
    nickname->hide();
    QCoreApplication::processEvents();
    lines = rows->dividerRects();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].top(), username->geometry().bottom() + 1);
    EXPECT_EQ(lines[0].bottom() + 1, website->y());

    // With the first row gone, the next row shown is the first: nothing above it.
    username->hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rows->dividerRects().isEmpty());

    nickname->show();
    QCoreApplication::processEvents();
    lines = rows->dividerRects();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].top(), nickname->geometry().bottom() + 1);
    EXPECT_EQ(nickname->y(), 0);
}

TEST_F(LayoutComponentsTest, RowsHiddenBeforeTheCardIsShownAndSingleRowsHaveNoDivider)
{
    DetailCard single;
    single.addRow(new DetailRow(QStringLiteral("Username"), valueLabel(QStringLiteral("alice"))));
    showAt(single, 400);
    EXPECT_TRUE(single.rows()->dividerRects().isEmpty());

    DetailCard card;
    auto* middle = new DetailRow(QStringLiteral("Nickname"), valueLabel(QStringLiteral("Work")));
    card.addRow(new DetailRow(QStringLiteral("Username"), valueLabel(QStringLiteral("alice"))));
    card.addRow(middle);
    card.addRow(new DetailRow(QStringLiteral("Website"), valueLabel(QStringLiteral("example.com"))));
    middle->hide();
    showAt(card, 400);
    EXPECT_EQ(card.rows()->dividerRects().size(), 1);
    EXPECT_FALSE(middle->isVisible());
}

TEST_F(LayoutComponentsTest, CardCaptionSitsIndentedAboveTheSurfaceOnlyWithATitle)
{
    DetailCard titled(QStringLiteral("Two-Factor"));
    titled.addRow(new DetailRow(QStringLiteral("Code"), valueLabel(QStringLiteral("123 456"))));
    showAt(titled, 400);
    ASSERT_NE(titled.caption(), nullptr);
    EXPECT_EQ(titled.caption()->text(), QStringLiteral("Two-Factor"));
    EXPECT_EQ(titled.caption()->indent(), DetailCard::captionIndent);
    EXPECT_EQ(titled.caption()->x(), titled.surfaceRect().x());
    EXPECT_EQ(titled.surfaceRect().top(), titled.caption()->geometry().bottom() + 1 + DetailCard::captionSpacing);

    DetailCard untitled;
    untitled.addRow(new DetailRow(QStringLiteral("Code"), valueLabel(QStringLiteral("123 456"))));
    showAt(untitled, 400);
    EXPECT_EQ(untitled.caption(), nullptr);
    // The surface starts where the shadow's margin ends, with no room kept for a caption.
    EXPECT_EQ(untitled.surfaceRect().top(), GlassSurface::shadowMargins().top());
    EXPECT_EQ(untitled.surfaceRect().left(), GlassSurface::shadowMargins().left());
    EXPECT_EQ(untitled.height(), titled.height() - titled.caption()->height() - DetailCard::captionSpacing);
}

TEST_F(LayoutComponentsTest, SectionLabelIsSmallSemiboldUpperCaseAndFollowsTheAppearance)
{
    SectionLabel label(QStringLiteral("Details"));
    const QFont font = label.font();
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(font.capitalization(), QFont::AllUppercase);
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(font.letterSpacing(), 0.66, 1.0 / 64); // kept in 1/64 px

    label.ensurePolished();
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgba(), Palette::secondary(ColorScheme::light).rgba());
    Appearance::shared().setColorSchemeOverride(ColorScheme::dark);
    label.ensurePolished();
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgba(), Palette::secondary(ColorScheme::dark).rgba());
}

TEST_F(LayoutComponentsTest, RowLabelWrapsInItsColumnAndTheValueTakesTheRest)
{
    auto* value = valueLabel(QStringLiteral("alice@example.com"));
    auto* copy = new IconButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), Qt::black);
    DetailRow row(QStringLiteral("Recovery email address"), value, { copy });
    showAt(row, 480);

    QLabel* label = row.label();
    EXPECT_EQ(label->x(), DetailRow::horizontalMargin);
    EXPECT_EQ(label->width(), DetailRow::labelWidth);
    EXPECT_GT(label->height(), 2 * QFontMetrics(label->font()).height() - 2); // two lines at least
    EXPECT_GE(row.height(), label->height() + 2 * DetailRow::verticalMargin);
    EXPECT_EQ(label->font().pixelSize(), DetailRow::labelPixelSize);

    EXPECT_EQ(value->mapTo(&row, QPoint(0, 0)).x(), textColumnLeft());
    EXPECT_EQ(value->font().pixelSize(), DetailRow::valuePixelSize);
    // The action sits at the trailing margin, 12 px after the value's frame.
    EXPECT_EQ(copy->geometry().right(), row.width() - 1 - DetailRow::horizontalMargin);
    EXPECT_EQ(value->mapTo(&row, QPoint(value->width(), 0)).x() + DetailRow::spacing, copy->x());
}

TEST_F(LayoutComponentsTest, RowIsAtLeastFortyHighAndKeepsTheValuesOwnSizeAndFont)
{
    // A value of fixed size stays at the leading edge of its frame instead of being stretched,
    // and a font the value sets itself survives the row's default.
    auto* button = new QPushButton(QStringLiteral("Show"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    button->setFont(mono);
    auto* action = new QPushButton(QStringLiteral("Copy"));
    DetailRow row(QStringLiteral("Password"), button, { action });
    showAt(row, 480);

    EXPECT_EQ(row.height(), DetailRow::minimumContentHeight + 2 * DetailRow::verticalMargin);
    EXPECT_EQ(button->mapTo(&row, QPoint(0, 0)).x(), textColumnLeft());
    EXPECT_EQ(button->width(), button->sizeHint().width());
    EXPECT_EQ(button->font().pixelSize(), 15);
    EXPECT_TRUE(action->isFlat());
    EXPECT_NEAR(button->mapTo(&row, button->rect().center()).y(), row.height() / 2, 1); // centred in the row
}

TEST_F(LayoutComponentsTest, SplitKeepsTheListBetweenItsLimitsAndTheDetailAboveItsMinimum)
{
    QWidget window;
    auto* split = new VaultSplitLayout(new QLabel(QStringLiteral("list")), new QLabel(QStringLiteral("detail")));
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(split->listColumn()->width(), VaultSplitLayout::listIdealWidth);
    EXPECT_EQ(split->list()->width(), VaultSplitLayout::listIdealWidth);

    const auto check = [&](const char* step) {
        QCoreApplication::processEvents();
        const int list = split->listColumn()->width();
        const int detail = split->detailColumn()->width();
        EXPECT_GE(list, VaultSplitLayout::listMinimumWidth) << step << " window " << window.width();
        EXPECT_LE(list, VaultSplitLayout::listMaximumWidth) << step << " window " << window.width();
        EXPECT_GE(detail, VaultSplitLayout::detailMinimumWidth) << step << " window " << window.width();
        EXPECT_EQ(list + split->handleWidth() + detail, split->width()) << step;
    };
    // Dragging the divider far either way stops at the list's limits.
    QWidget* handle = split->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(600, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(600, 0));
    EXPECT_EQ(split->listColumn()->width(), VaultSplitLayout::listMaximumWidth);
    check("dragged wide");

    for (const int width : { 2400, 900, 700, 500, 1280 }) {
        window.resize(width, 800);
        check("widest list");
    }
    EXPECT_GE(window.minimumSizeHint().width(),
              VaultSplitLayout::listMinimumWidth + VaultSplitLayout::detailMinimumWidth);

    split->setSizes({ 0, 5000 });
    EXPECT_EQ(split->listColumn()->width(), VaultSplitLayout::listMinimumWidth);
    for (const int width : { 2400, 700, 500, 1000 }) {
        window.resize(width, 800);
        check("narrowest list");
    }
    // A wider window widens the detail, not the list.
    window.resize(1000, 800);
    QCoreApplication::processEvents();
    const int list = split->listColumn()->width();
    window.resize(1600, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(split->listColumn()->width(), list);
}

TEST_F(LayoutComponentsTest, NoSelectionViewShowsItsMessageOnlyWhenGiven)
{
    NoSelectionView plain(QStringLiteral("No Selection"), QStringLiteral("key"));
    showAt(plain, 500);
    EXPECT_EQ(plain.titleLabel()->text(), QStringLiteral("No Selection"));
    EXPECT_FALSE(plain.symbolLabel()->pixmap().isNull());
    EXPECT_FALSE(plain.descriptionLabel()->isVisible());

    NoSelectionView explained(QStringLiteral("No Selection"), QStringLiteral("key"),
                              QStringLiteral("Choose a password to see it here."));
    showAt(explained, 500);
    EXPECT_TRUE(explained.descriptionLabel()->isVisible());
    EXPECT_EQ(explained.descriptionLabel()->text(), QStringLiteral("Choose a password to see it here."));
}

TEST_F(LayoutComponentsTest, TrashHeaderEmptiesOnlyAfterDeletePermanentlyIsChosen)
{
    int emptied = 0;
    TrashHeader header(true, [&] { ++emptied; });
    showAt(header, 400);
    EXPECT_EQ(header.notice()->text(), QStringLiteral("Items are deleted permanently after 30 days."));
    EXPECT_EQ(header.notice()->font().pixelSize(), 11);
    EXPECT_FALSE(header.emptyButton()->isEnabled());
    EXPECT_FALSE(header.isConfirming());

    // It fits the narrowest list, wrapping the notice rather than cutting it.
    EXPECT_LE(header.minimumSizeHint().width(), VaultSplitLayout::listMinimumWidth);

    header.setEmpty(false);
    ASSERT_TRUE(header.emptyButton()->isEnabled());

    const auto openConfirmation = [&]() -> QMessageBox* {
        QTest::mouseClick(header.emptyButton(), Qt::LeftButton);
        EXPECT_TRUE(header.isConfirming());
        auto* box = header.findChild<QMessageBox*>(QStringLiteral("emptyTrashConfirmation"));
        EXPECT_EQ(box, header.confirmation());
        return box;
    };

    // Cancel, by its button and by Escape, keeps everything and closes the dialog.
    for (const bool byEscape : { false, true }) {
        QMessageBox* box = openConfirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), QStringLiteral("Delete everything in Recently Deleted?"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("This can't be undone."));
        // Wide enough for its title in bold beside the title bar's icon and buttons.
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const QFontMetrics title(titleFont);
        EXPECT_GE(box->width(), title.horizontalAdvance(box->windowTitle()) + 8 * title.height());
        auto* cancel = box->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        ASSERT_NE(cancel, nullptr);
        if (byEscape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            cancel->click();
        EXPECT_FALSE(header.isConfirming());
        EXPECT_EQ(emptied, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(header.findChild<QMessageBox*>(), nullptr);
    }

    QMessageBox* box = openConfirmation();
    ASSERT_NE(box, nullptr);
    auto* remove = box->findChild<QPushButton*>(QStringLiteral("deletePermanentlyButton"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Delete Permanently"));
    EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
    remove->click();
    EXPECT_EQ(emptied, 1);
    EXPECT_FALSE(header.isConfirming());
}

TEST(TrashedItemBannerPurgeDate, ThirtyCalendarDaysLaterInTheLocalTimeZone)
{
    LocalTimeZone berlin("Europe/Berlin");
    struct Case
    {
        QDateTime deleted; // local
        QDate purge;
    };
    const auto local = [](int year, int month, int day, int hour, int minute) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
    };
    const Case cases[] = {
        // Summer time begins on 29 March and ends on 25 October 2026: 30 × 24 hours would land on
        // 1 April and 30 October.
        { local(2026, 3, 1, 23, 30), QDate(2026, 3, 31) },   { local(2026, 10, 1, 0, 30), QDate(2026, 10, 31) },
        { local(2026, 3, 1, 12, 0), QDate(2026, 3, 31) },    { local(2026, 1, 31, 8, 0), QDate(2026, 3, 2) },
        { local(2025, 12, 15, 18, 45), QDate(2026, 1, 14) }, { local(2028, 2, 1, 9, 0), QDate(2028, 3, 2) },
    };
    for (const Case& c : cases) {
        const QDateTime purge = TrashedItemBanner::purgeDate(Timestamp::fromDateTime(c.deleted));
        EXPECT_EQ(purge.toLocalTime().date(), c.purge) << c.deleted.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(purge.toLocalTime().time(), c.deleted.time()) << c.deleted.toString(Qt::ISODate).toStdString();
    }
    EXPECT_NE(local(2026, 3, 1, 23, 30).addSecs(30 * 86400).date(), QDate(2026, 3, 31));
    EXPECT_NE(local(2026, 10, 1, 0, 30).addSecs(30 * 86400).date(), QDate(2026, 10, 31));
}

TEST(TrashedItemBannerPurgeDate, PurgeTextNamesThePurgeDayInTheAbbreviatedStyle)
{
    LocalTimeZone berlin("Europe/Berlin");
    const Timestamp deleted = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::LocalTime));
    EXPECT_EQ(TrashedItemBanner::purgeText(deleted, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Deleted permanently on Mar 31, 2026"));
}

TEST_F(LayoutComponentsTest, BannerShowsThePurgeLineOnlyWithADateAndCallsItsActions)
{
    LocalTimeZone berlin("Europe/Berlin");
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    int restored = 0;
    int deleted = 0;
    TrashedItemBanner banner(
        std::nullopt, [&] { ++restored; }, [&] { ++deleted; });
    showAt(banner, 640);
    EXPECT_EQ(banner.titleLabel()->text(), QStringLiteral("In Recently Deleted"));
    EXPECT_EQ(banner.titleLabel()->font().pixelSize(), 13);
    EXPECT_FALSE(banner.purgeLabel()->isVisible());
    // With room enough the title keeps to one line.
    EXPECT_LT(banner.titleLabel()->height(), 2 * QFontMetrics(banner.titleLabel()->font()).height());
    EXPECT_TRUE(banner.restoreButton()->isProminent());
    EXPECT_FALSE(banner.deleteButton()->isProminent());
    EXPECT_EQ(banner.restoreButton()->text(), QStringLiteral("Restore"));
    EXPECT_EQ(banner.deleteButton()->text(), QStringLiteral("Delete Permanently"));

    banner.setDeletedAt(Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::LocalTime)));
    EXPECT_TRUE(banner.purgeLabel()->isVisible());
    EXPECT_EQ(banner.purgeLabel()->text(), QStringLiteral("Deleted permanently on 31 Mar 2026"));
    EXPECT_EQ(banner.purgeLabel()->font().pixelSize(), 11);
    banner.setDeletedAt(std::nullopt);
    EXPECT_FALSE(banner.purgeLabel()->isVisible());

    // No confirmation: each button calls its function at once.
    QTest::mouseClick(banner.restoreButton(), Qt::LeftButton, {},
                      banner.restoreButton()->capsuleRect().center().toPoint());
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(deleted, 0);
    QTest::mouseClick(banner.deleteButton(), Qt::LeftButton, {},
                      banner.deleteButton()->capsuleRect().center().toPoint());
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(restored, 1);
    QLocale::setDefault(previous);
}

TEST_F(LayoutComponentsTest, TrashHeaderMayBeRemovedByTheEmptyingItCalls)
{
    // The list that shows the header rebuilds itself once its records are gone.
    QWidget list;
    QPointer<TrashHeader> header;
    header = new TrashHeader(
        false, [&] { delete header; }, &list);
    list.show();
    QTest::mouseClick(header->emptyButton(), Qt::LeftButton);
    QPointer<QMessageBox> box = header->confirmation();
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>(QStringLiteral("deletePermanentlyButton"))->click();
    EXPECT_TRUE(header.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
}
