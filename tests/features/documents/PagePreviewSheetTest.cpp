#include "features/documents/PagePreviewSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

QList<QImage> previewPages(int count)
{
    QList<QImage> pages;
    for (int i = 0; i < count; ++i) {
        QImage page(300 + i, 400, QImage::Format_RGB32);
        page.fill(QColor::fromHsv(i * 40, 200, 200));
        pages.append(page);
    }
    return pages;
}

// An open, active sheet, so that its keys reach it as they would a user's.
std::unique_ptr<PagePreviewSheet> openPreview(int count, qsizetype start)
{
    auto sheet = std::make_unique<PagePreviewSheet>(previewPages(count), start);
    sheet->open();
    sheet->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    return sheet;
}

QPushButton* previewButton(PagePreviewSheet& sheet, const char* name)
{
    return sheet.findChild<QPushButton*>(QLatin1String(name));
}

QString previewPosition(PagePreviewSheet& sheet)
{
    return sheet.findChild<QLabel*>(QStringLiteral("position"))->text();
}

} // namespace

TEST(PagePreviewSheetTest, TheStepButtonsAndTheirKeysStopAtTheEnds)
{
    const struct
    {
        const char* name;
        int count;
        qsizetype start;
        bool previous;
        bool next;
        const char* position;
    } cases[] = {
        { "the first of three", 3, 0, false, true, "Page 1 of 3" },
        { "the middle one", 3, 1, true, true, "Page 2 of 3" },
        { "the last of three", 3, 2, true, false, "Page 3 of 3" },
        { "the only page", 1, 0, false, false, "Page 1 of 1" },
        { "a position without a page", 2, 2, true, false, "Page 3 of 2" },
    };
    for (const auto& c : cases) {
        const auto sheet = openPreview(c.count, c.start);
        EXPECT_EQ(previewButton(*sheet, "previous")->isEnabled(), c.previous) << c.name;
        EXPECT_EQ(previewButton(*sheet, "next")->isEnabled(), c.next) << c.name;
        EXPECT_EQ(previewPosition(*sheet), QLatin1String(c.position)) << c.name;

        // Each key does what its button does, and nothing while the button is disabled.
        QTest::keyClick(sheet.get(), Qt::Key_Right);
        EXPECT_EQ(sheet->index(), c.start + (c.next ? 1 : 0)) << c.name;
        sheet->showPrevious();
        EXPECT_EQ(sheet->index(), c.next ? c.start : c.start - (c.previous ? 1 : 0)) << c.name;
    }
}

TEST(PagePreviewSheetTest, ArrowKeysStepThroughThePagesAndEscapeCloses)
{
    const auto sheet = openPreview(3, 0);
    EXPECT_EQ(sheet->minimumSize(), QSize(640, 520));
    QSignalSpy changed(sheet.get(), &PagePreviewSheet::indexChanged);
    QTest::keyClick(sheet.get(), Qt::Key_Left);
    EXPECT_EQ(sheet->index(), 0) << "nothing before the first page";
    EXPECT_TRUE(changed.isEmpty());

    QTest::keyClick(sheet.get(), Qt::Key_Right);
    QTest::keyClick(sheet.get(), Qt::Key_Right);
    EXPECT_EQ(sheet->index(), 2);
    EXPECT_EQ(previewPosition(*sheet), QStringLiteral("Page 3 of 3"));
    QTest::keyClick(sheet.get(), Qt::Key_Right);
    EXPECT_EQ(sheet->index(), 2) << "nothing after the last page";
    QTest::keyClick(sheet.get(), Qt::Key_Left);
    EXPECT_EQ(sheet->index(), 1);
    EXPECT_EQ(changed.size(), 3);

    // The page is drawn whole, in the middle of its space.
    const QImage drawn = sheet->findChild<QWidget*>(QStringLiteral("page"))->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(drawn.rect().center()), previewPages(3)[1].pixelColor(0, 0));

    QSignalSpy finished(sheet.get(), &QDialog::finished);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(sheet->isVisible());

    const auto again = openPreview(3, 2);
    previewButton(*again, "done")->click();
    EXPECT_FALSE(again->isVisible());
}

TEST(PagePreviewSheetTest, PagesOpenedOnDemandAreOpenedOneAtATimeAsTheyAreShown)
{
    QList<qsizetype> opened;
    const QList<QImage> pages = previewPages(3);
    PagePreviewSheet sheet(
        pages.size(),
        [&](qsizetype position) {
            opened.append(position);
            return pages.value(position);
        },
        1);
    EXPECT_EQ(opened, QList<qsizetype>({ 1 }));
    EXPECT_EQ(previewPosition(sheet), QStringLiteral("Page 2 of 3"));
    sheet.showNext();
    sheet.showNext();
    sheet.showPrevious();
    EXPECT_EQ(opened, QList<qsizetype>({ 1, 2, 1 })) << "nothing past the last page, and no page kept";
}
