#include "features/documents/DocumentsViewModel.h"
#include "services/scanning/pages/DocumentPageError.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "services/scanning/pages/PageCandidate.h"
#include "support/DocumentStore.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QBuffer>
#include <QDir>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

class DocumentPagesTest : public DocumentStoreTest
{
protected:
    static PageCandidate candidate(const QSize& size)
    {
        return PageCandidate { QUuid::createUuid(), jpeg(size), true, false };
    }
    static PageCandidate garbage() { return PageCandidate { QUuid::createUuid(), "not an image", true, false }; }

    static void finish(const QFuture<void>& future)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
    }

    // The page files in the vault folder.
    static QStringList pageFiles()
    {
        return QDir(AppPaths::vaultDir()).entryList({ QStringLiteral("*.imgenc") }, QDir::Files, QDir::Name);
    }

    // Each page's image size as it opens, in page order; (0, 0) for one that does not.
    static QList<QSize> openedSizes(const QStringList& names)
    {
        QList<QSize> sizes;
        for (const QString& name : names) {
            const QList<QImage> images = decryptPageImages({ name }, currentVaultKey.load());
            sizes.append(images.isEmpty() ? QSize(0, 0) : images[0].size());
        }
        return sizes;
    }

    // What the store holds for the document, read through a second connection.
    QStringList storedPages(const DocumentItem& item)
    {
        for (const auto& stored : makeVaultContainer(container->configuration())->mainContext().fetch<DocumentItem>()) {
            if (stored->id == item.id)
                return stored->pageImageFileNames();
        }
        return {};
    }

    static QList<QSize> sizes(int count, int width = 10)
    {
        QList<QSize> result;
        for (int i = 0; i < count; ++i)
            result.append(QSize(width + i, 10));
        return result;
    }

    DocumentsViewModel model { center };
};

} // namespace

TEST_F(DocumentPagesTest, AddedPagesFillUpToTenAndAreNamedAfterTheDocument)
{
    const auto item = add({ .name = QStringLiteral("Doc"), .pages = sizes(8) });
    const QStringList before = item->pageImageFileNames();

    finish(model.addPages({ candidate({ 31, 17 }), candidate({ 32, 18 }), candidate({ 33, 19 }), candidate({ 34, 20 }),
                            candidate({ 35, 21 }) },
                          item, context()));
    EXPECT_FALSE(model.errorMessage()) << "pages beyond ten are dropped without a message";
    const QStringList names = item->pageImageFileNames();
    ASSERT_EQ(names.size(), 10);
    EXPECT_EQ(names.first(8), before);
    EXPECT_EQ(item->frontImageFileName, before[0]);
    EXPECT_EQ(item->backImageFileName, before[1]);
    const QRegularExpression added(QStringLiteral("^%1-page-[0-9A-F]{8}$").arg(UuidText::format(item->id)));
    EXPECT_TRUE(added.match(names[8]).hasMatch()) << names[8].toStdString();
    EXPECT_TRUE(added.match(names[9]).hasMatch()) << names[9].toStdString();
    EXPECT_EQ(openedSizes(names.sliced(8)), QList<QSize>({ QSize(31, 17), QSize(32, 18) }));
    EXPECT_EQ(storedPages(*item), names);
    EXPECT_EQ(pageFiles().size(), 10);
}

TEST_F(DocumentPagesTest, AddedPagesBecomeTheBackPageOfAOnePageDocument)
{
    const auto item = add({ .name = QStringLiteral("Doc") });
    finish(model.addPages({ candidate({ 31, 17 }) }, item, context()));
    ASSERT_EQ(item->imageFileNames.size(), 2);
    EXPECT_EQ(item->backImageFileName, item->imageFileNames[1]);
}

TEST_F(DocumentPagesTest, NothingIsWrittenWhenPagesCannotBeAdded)
{
    const struct
    {
        const char* name;
        qsizetype pages;
        bool locked;
        QString message;
    } cases[] = {
        { "ten pages already", 10, false, QStringLiteral("A document can have up to 10 pages.") },
        { "vault locked", 1, true, CryptoError(CryptoError::keyMissing).localizedDescription() },
    };
    for (const auto& c : cases) {
        const auto item = add({ .name = QStringLiteral("Doc"), .pages = sizes(int(c.pages)) });
        const QStringList before = item->pageImageFileNames();
        const QStringList files = pageFiles();
        const auto key = currentVaultKey.load();
        if (c.locked)
            currentVaultKey.clear();
        model.setErrorMessage(std::nullopt);

        finish(model.addPages({ candidate({ 20, 20 }) }, item, context()));
        currentVaultKey.store(*key);
        EXPECT_EQ(model.errorMessage(), c.message) << c.name;
        EXPECT_EQ(item->pageImageFileNames(), before) << c.name;
        EXPECT_EQ(storedPages(*item), before) << c.name;
        EXPECT_EQ(pageFiles(), files) << c.name;
    }
}

TEST_F(DocumentPagesTest, AFailureOnTheThirdPageKeepsTheOldPages)
{
    const auto item = add({ .name = QStringLiteral("Doc"), .pages = sizes(2) });
    const QStringList before = item->pageImageFileNames();

    finish(model.addPages({ candidate({ 20, 20 }), candidate({ 21, 21 }), garbage(), candidate({ 22, 22 }) }, item,
                          context()));
    EXPECT_EQ(model.errorMessage(), DocumentPageError(DocumentPageError::fileWriteUnknown).localizedDescription());
    EXPECT_EQ(item->pageImageFileNames(), before);
    EXPECT_EQ(storedPages(*item), before);
    // The first two stay on disk, named by no document, until the sweep after the next unlock.
    EXPECT_EQ(pageFiles().size(), 4);
}

TEST_F(DocumentPagesTest, AFailedSaveKeepsTheOldPages)
{
    const auto item = add({ .name = QStringLiteral("Doc") });
    const QStringList before = item->pageImageFileNames();
    failSaves();
    finish(model.addPages({ candidate({ 20, 20 }) }, item, context()));
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(item->pageImageFileNames(), before) << "rolled back";
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(DocumentPagesTest, AFileNameThatIsTakenIsDrawnAgain)
{
    const QUuid documentId = QUuid::createUuid();
    const auto uuid = [](const char* first) {
        return QUuid::fromString(QLatin1String(first) + QLatin1String("-0000-4000-8000-000000000000"));
    };
    const auto name = [&](const char* suffix) {
        return UuidText::format(documentId) + QLatin1String("-page-") + QLatin1String(suffix);
    };
    writeFile(pagePath(name("ABCDEF01")), "another page");
    QList<QUuid> draws { uuid("ABCDEF01"), uuid("12345678"), uuid("12345678"), uuid("0000FFFF") };

    const QStringList written = writeAddedPages(documentId, { jpeg({ 20, 20 }), jpeg({ 21, 21 }) },
                                                currentVaultKey.load(), [&] { return draws.takeFirst(); });
    EXPECT_EQ(written, QStringList({ name("12345678"), name("0000FFFF") }));
    EXPECT_EQ(readFile(pagePath(name("ABCDEF01"))), QByteArray("another page"));
}

TEST_F(DocumentPagesTest, TheLockStopsTheWorkAtTheNextPage)
{
    // The work took its copy of the key while the vault was open; the vault has locked since.
    const auto copy = currentVaultKey.load();
    currentVaultKey.clear();
    try {
        writeAddedPages(QUuid::createUuid(), { jpeg({ 20, 20 }) }, copy);
        FAIL() << "wrote a page after the lock";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.code(), CryptoError::keyMissing);
    }
    EXPECT_TRUE(pageFiles().isEmpty());
}

TEST_F(DocumentPagesTest, RemovingThePageOfAThreePageDocumentShiftsFrontAndBack)
{
    const auto item = add({ .name = QStringLiteral("Doc"), .pages = sizes(3) });
    const QStringList before = item->pageImageFileNames();

    model.removePage(before[0], item, context());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(item->imageFileNames, before.sliced(1));
    EXPECT_EQ(item->frontImageFileName, before[1]);
    EXPECT_EQ(item->backImageFileName, before[2]);
    EXPECT_EQ(storedPages(*item), before.sliced(1));
    EXPECT_FALSE(exists(pagePath(before[0])));

    model.removePage(before[2], item, context());
    EXPECT_EQ(item->backImageFileName, std::nullopt) << "one page left";
}

TEST_F(DocumentPagesTest, APageStaysWhenItCannotBeRemoved)
{
    const auto single = add({ .name = QStringLiteral("Single") });
    const auto other = add({ .name = QStringLiteral("Other"), .pages = sizes(2) });
    const auto failing = add({ .name = QStringLiteral("Failing"), .pages = sizes(2) });

    model.removePage(single->frontImageFileName, single, context());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("A document needs at least one page."));
    EXPECT_EQ(single->pageImageFileNames().size(), 1);
    EXPECT_TRUE(exists(pagePath(single->frontImageFileName)));

    model.setErrorMessage(std::nullopt);
    model.removePage(single->frontImageFileName, other, context());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_TRUE(exists(pagePath(single->frontImageFileName))) << "another document's page is never deleted";
    EXPECT_EQ(other->pageImageFileNames().size(), 2);

    const QStringList before = failing->pageImageFileNames();
    failSaves();
    model.removePage(before[0], failing, context());
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(failing->pageImageFileNames(), before) << "rolled back";
    EXPECT_TRUE(exists(pagePath(before[0])));
}

TEST_F(DocumentPagesTest, UnreadablePagesAreSkipped)
{
    const auto item = add({ .name = QStringLiteral("Doc"),
                            .pages = { QSize(11, 10), QSize(12, 10), QSize(13, 10), QSize(14, 10), QSize(15, 10) } });
    const QStringList names = item->pageImageFileNames();
    writeFile(pagePath(names[1]), "short");
    writeFile(pagePath(names[2]), encryptData(QByteArray("not an image"), *currentVaultKey.load()));
    writeFile(pagePath(names[3]), encryptData(jpeg({ 14, 10 }), SymmetricKey::random()));

    QList<QSize> sizes;
    for (const QImage& image : decryptPageImages(*item))
        sizes.append(image.size());
    EXPECT_EQ(sizes, QList<QSize>({ QSize(11, 10), QSize(15, 10) }));

    currentVaultKey.clear();
    EXPECT_TRUE(decryptPageImages(*item).isEmpty());
}

TEST_F(DocumentPagesTest, ThePDFHasOnePagePerReadablePageAtItsExactSize)
{
    // 596 x 842 lies one point from A4, which Qt would otherwise snap to.
    const auto item = add(
        { .name = QStringLiteral("Family passport"), .pages = { QSize(596, 842), QSize(300, 200), QSize(123, 457) } });
    QFile::remove(pagePath(item->pageImageFileNames()[1]));
    QString nameWhenFileArrived;
    QObject::connect(&model, &DocumentsViewModel::exportFileChanged, [&] { nameWhenFileArrived = model.exportName(); });

    finish(model.exportPDF(item));
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(nameWhenFileArrived, QStringLiteral("Family passport")) << "the name is in place before the file";
    ASSERT_TRUE(model.exportFile());

    QBuffer buffer;
    buffer.setData(model.exportFile()->data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    ASSERT_EQ(pdf.status(), QPdfDocument::Status::Ready);
    ASSERT_EQ(pdf.pageCount(), 2);
    EXPECT_EQ(pdf.pagePointSize(0), QSizeF(596, 842));
    EXPECT_EQ(pdf.pagePointSize(1), QSizeF(123, 457));
    const QImage rendered = pdf.render(1, QSize(123, 457));
    const QColor centre(rendered.pixel(60, 220));
    const QColor expected(Qt::darkCyan);
    EXPECT_NEAR(centre.red(), expected.red(), 3) << "the image fills the page";
    EXPECT_NEAR(centre.green(), expected.green(), 3);
    EXPECT_NEAR(centre.blue(), expected.blue(), 3);
}

TEST_F(DocumentPagesTest, AnExportWithoutReadablePagesShowsAMessage)
{
    const auto unnamed = add({ .name = QString(), .kind = QStringLiteral("Resident Card") });
    finish(model.exportPDF(unnamed));
    EXPECT_EQ(model.exportName(), QStringLiteral("Resident Card"));

    model.setExportFile(std::nullopt);
    const auto item = add({ .name = QStringLiteral("Doc"), .pages = sizes(2) });
    for (const QString& name : item->pageImageFileNames())
        writeFile(pagePath(name), "damaged");
    finish(model.exportPDF(item));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The pages could not be read."));
    EXPECT_FALSE(model.exportFile());
    EXPECT_EQ(model.exportName(), QStringLiteral("Resident Card")) << "kept";
}

TEST_F(DocumentPagesTest, LockingDropsThePDFWaitingForTheExporter)
{
    const auto item = add({ .name = QStringLiteral("Doc") });
    finish(model.exportPDF(item));
    ASSERT_TRUE(model.exportFile());
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_FALSE(model.exportFile());
}
