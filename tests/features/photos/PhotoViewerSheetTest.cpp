#include "features/photos/PhotoViewerSheet.h"

#include "app/editing/PasteLimit.h"
#include "support/Completion.h"
#include "support/PhotoStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

class PhotoViewerSheetTest : public PhotoStoreTest
{
protected:
    // The grid's visible photos as the screen computes them, for all photos.
    PhotosViewModel::Items visible()
    {
        PhotosViewModel::Items items;
        for (const auto& section : model.sections(photos(), SidebarSelection::vault(VaultSection::photos)))
            items.insert(items.end(), section.items.begin(), section.items.end());
        return items;
    }

    // Photos a day apart, in this order in the grid, each with its picture.
    PhotosViewModel::Items addPhotos(const QStringList& names)
    {
        PhotosViewModel::Items items;
        for (int day = 0; day < names.size(); ++day) {
            QImage picture(60, 40, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            items.push_back(
                add({ names[day], QDateTime(QDate(2025, 3, 1 + day), QTime(9, 0)), nullptr, 0, false, picture }));
        }
        return items;
    }

    // An open, active sheet, so that its keys reach it as they would a user's.
    std::unique_ptr<PhotoViewerSheet> open(const PhotosViewModel::Items& items, const QUuid& id)
    {
        auto sheet = std::make_unique<PhotoViewerSheet>(items, model, context(), id);
        sheet->open();
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        return sheet;
    }

    QString name(const PhotoItem& item) { return model.textCache().text(item.encryptedName); }

    template<typename Widget> static Widget* part(PhotoViewerSheet& sheet, const char* name)
    {
        return sheet.findChild<Widget*>(QLatin1String(name));
    }
    static QLineEdit* nameField(PhotoViewerSheet& sheet) { return part<QLineEdit>(sheet, "name"); }
};

TEST_F(PhotoViewerSheetTest, StepsThroughTheVisiblePhotosAndStopsAtTheEnds)
{
    const auto items = addPhotos({ u"one"_s, u"two"_s, u"three"_s });
    const struct
    {
        const char* name;
        PhotosViewModel::Items items;
        qsizetype start;
        bool previous;
        bool next;
    } cases[] = {
        { "the first of three", items, 0, false, true },
        { "the middle one", items, 1, true, true },
        { "the last of three", items, 2, true, false },
        { "the only photo", { items[1] }, 0, false, false },
    };
    for (const auto& c : cases) {
        const auto sheet = open(c.items, c.items[std::size_t(c.start)]->id);
        EXPECT_EQ(part<QPushButton>(*sheet, "previous")->isEnabled(), c.previous) << c.name;
        EXPECT_EQ(part<QPushButton>(*sheet, "next")->isEnabled(), c.next) << c.name;
        EXPECT_EQ(nameField(*sheet)->text(), name(*c.items[std::size_t(c.start)])) << c.name;

        // Each arrow does what its button does, and nothing at its end.
        QTest::keyClick(sheet.get(), Qt::Key_Right);
        const qsizetype afterRight = c.start + (c.next ? 1 : 0);
        EXPECT_EQ(sheet->currentID(), c.items[std::size_t(afterRight)]->id) << c.name;
        EXPECT_EQ(nameField(*sheet)->text(), name(*c.items[std::size_t(afterRight)])) << c.name;
        QTest::keyClick(sheet.get(), Qt::Key_Left);
        QTest::keyClick(sheet.get(), Qt::Key_Left);
        EXPECT_EQ(sheet->currentID(), c.items[std::size_t(std::max<qsizetype>(afterRight - 2, 0))]->id) << c.name;
    }
}

TEST_F(PhotoViewerSheetTest, ShowsTheFullImageAndTheInfoAndNothingLoudForAPhotoThatCannotBeOpened)
{
    auto items = addPhotos({ u"shown"_s });
    items.push_back(add({ u"no files"_s, QDateTime(QDate(2025, 3, 9), QTime(9, 0)) }));
    const auto sheet = open(items, items[0]->id);
    waitForFinished(sheet->loading());
    EXPECT_EQ(sheet->image().size(), QSize(60, 40));
    EXPECT_FALSE(part<QProgressBar>(*sheet, "progress")->isVisible());
    // Width before height; the byte count as a decimal file size.
    EXPECT_EQ(part<QLabel>(*sheet, "info")->text(), u"40 \u00D7 30 \u00B7 1.0 kB"_s);
    EXPECT_TRUE(part<QLabel>(*sheet, "info")->isVisible());

    sheet->showNext();
    waitForFinished(sheet->loading());
    EXPECT_TRUE(sheet->image().isNull());
    EXPECT_TRUE(part<QProgressBar>(*sheet, "progress")->isVisible());
    EXPECT_FALSE(model.errorMessage());

    // Nothing to show: no info, no steps, and "Done" only closes.
    const auto empty = open({}, items[0]->id);
    EXPECT_FALSE(part<QLabel>(*empty, "info")->isVisible());
    EXPECT_FALSE(part<QPushButton>(*empty, "previous")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*empty, "next")->isEnabled());
    EXPECT_EQ(nameField(*empty)->text(), QString());
    EXPECT_TRUE(part<QProgressBar>(*empty, "progress")->isVisible());
    part<QPushButton>(*empty, "done")->click();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(name(*items[0]), u"shown"_s);
}

// A camera's photo stored on its side with an orientation tag is shown upright, and so is its size.
TEST_F(PhotoViewerSheetTest, TheInfoGivesTheSizeAsThePhotoIsShown)
{
    const auto turned = add({ u"turned"_s });
    writePhotoFile(turned->imageFileName, false, jpeg(QSize(600, 800), 6));
    turned->pixelWidth = 600;
    turned->pixelHeight = 800;
    const auto sheet = open({ turned }, turned->id);
    waitForFinished(sheet->loading());
    EXPECT_EQ(sheet->image().size(), QSize(800, 600));
    EXPECT_EQ(part<QLabel>(*sheet, "info")->text(), u"800 \u00D7 600 \u00B7 1.0 kB"_s);
}

// A name holds 1,000 characters, as a note's title: a paste that would make it longer is refused
// whole, and the screen's alert says why.
TEST_F(PhotoViewerSheetTest, ANamePastedTooLongIsRefusedWholeWithTheMessage)
{
    const auto items = addPhotos({ u"one"_s });
    const auto sheet = open(items, items[0]->id);
    QLineEdit* field = nameField(*sheet);
    field->setFocus();
    QGuiApplication::clipboard()->setText(QString(1 << 20, u'x'));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), u"one"_s);
    EXPECT_EQ(model.errorMessage(), PasteLimit::refusal(1'000));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(name(*items[0]), u"one"_s);

    // Nor does a name set by other means get past the limit.
    model.setErrorMessage(std::nullopt);
    model.rename(items[0], QString(1'001, u'x'), context());
    EXPECT_EQ(name(*items[0]), u"one"_s);
    EXPECT_EQ(model.errorMessage(), PasteLimit::refusal(1'000));
    model.rename(items[0], QString(1'000, u'x'), context());
    EXPECT_EQ(name(*items[0]).size(), 1'000);

    // A name stored longer before is kept by "Done", though the field shows only its start.
    items[0]->encryptedName = encryptString(QString(2'000, u'z'));
    context().save();
    const auto again = open(items, items[0]->id);
    part<QPushButton>(*again, "done")->click();
    EXPECT_EQ(name(*items[0]).size(), 2'000);
}

TEST_F(PhotoViewerSheetTest, ReturnAlwaysRenamesAndDoneOrEscapeRenameOnlyAChangedName)
{
    const auto items = addPhotos({ u"one"_s, u"two"_s, u"three"_s });
    auto sheet = open(items, items[0]->id);

    // A name typed and not submitted is dropped by a step.
    nameField(*sheet)->setFocus();
    nameField(*sheet)->selectAll();
    QTest::keyClicks(nameField(*sheet), u"typed"_s);
    QTest::keyClick(nameField(*sheet), Qt::Key_Right);
    EXPECT_EQ(sheet->currentID(), items[1]->id);
    EXPECT_EQ(name(*items[0]), u"one"_s);
    EXPECT_EQ(nameField(*sheet)->text(), u"two"_s);

    // Return saves even an unchanged name: sealed anew.
    const QByteArray sealed = items[1]->encryptedName;
    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    EXPECT_NE(items[1]->encryptedName, sealed);
    EXPECT_EQ(name(*items[1]), u"two"_s);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(sheet->isVisible());

    // "Done" with the name unchanged leaves the sealed name as it is.
    const QByteArray resealed = items[1]->encryptedName;
    part<QPushButton>(*sheet, "done")->click();
    EXPECT_EQ(items[1]->encryptedName, resealed);
    EXPECT_FALSE(sheet->isVisible());

    // An emptied name is stored empty.
    sheet = open(items, items[2]->id);
    nameField(*sheet)->clear();
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    part<QPushButton>(*sheet, "done")->click();
    EXPECT_EQ(name(*items[2]), QString());
    EXPECT_EQ(finished.size(), 1);

    // Escape is "Done".
    sheet = open(items, items[0]->id);
    nameField(*sheet)->setText(u"by escape"_s);
    QTest::keyClick(nameField(*sheet), Qt::Key_Escape);
    EXPECT_EQ(name(*items[0]), u"by escape"_s);
    EXPECT_FALSE(sheet->isVisible());

    // A save that fails is reported; Return keeps the sheet open.
    sheet = open(items, items[0]->id);
    failSaves();
    nameField(*sheet)->setText(u"not stored"_s);
    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    EXPECT_TRUE(model.errorMessage().has_value());
    EXPECT_EQ(name(*items[0]), u"by escape"_s);
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(PhotoViewerSheetTest, APhotoThatLeftTheListIsNotSteppedFromAndItsNameNeverLandsOnAnother)
{
    add({ u"Beach"_s, QDateTime(QDate(2025, 3, 1), QTime(9, 0)) });
    add({ u"Hill A"_s, QDateTime(QDate(2025, 3, 2), QTime(9, 0)) });
    add({ u"Hill B"_s, QDateTime(QDate(2025, 3, 3), QTime(9, 0)) });
    model.setSearchText(u"hill"_s);
    const PhotosViewModel::Items found = visible();
    ASSERT_EQ(found.size(), 2u);
    const auto sheet = open(found, found[1]->id);
    // The screen hands the sheet the list anew after every save, as its grid does.
    QObject::connect(&context(), &ModelContext::didSave, sheet.get(), [&] { sheet->setItems(visible()); });

    // Renamed out of the search: the photo leaves the list while the sheet still shows it.
    nameField(*sheet)->setText(u"Valley"_s);
    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    ASSERT_EQ(sheet->items().size(), 1u);
    EXPECT_EQ(sheet->currentID(), found[1]->id);
    EXPECT_FALSE(sheet->currentPhoto());
    EXPECT_FALSE(part<QLabel>(*sheet, "info")->isVisible());
    EXPECT_FALSE(part<QPushButton>(*sheet, "previous")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*sheet, "next")->isEnabled());
    EXPECT_FALSE(nameField(*sheet)->isEnabled());

    QTest::keyClick(sheet.get(), Qt::Key_Left);
    EXPECT_EQ(sheet->currentID(), found[1]->id);
    part<QPushButton>(*sheet, "done")->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(name(*found[0]), u"Hill A"_s) << "the photo still listed keeps its name";
    EXPECT_EQ(name(*found[1]), u"Valley"_s);
}

} // namespace
