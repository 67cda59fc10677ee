/*
 * Drives the two-factor setup sheet as a user would, with keys, drops and chosen files, and checks
 * what reaches its save callback. Image bytes go through the sheet to the view model, whose
 * detection finishes on a worker. The tests therefore settle the sheet before they look at a
 * detection result.
 */
#include "features/passwords/TOTPSetupSheet.h"

#include "features/passwords/QRDropZone.h"
#include "features/passwords/TOTPSetupViewModel.h"
#include "support/QRCodeImages.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString aliceURI = QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME");

struct SheetUnderTest
{
    // Declared before the sheet, whose callback appends here through `this`: members are destroyed
    // in reverse order, so the list outlives the sheet.
    QList<TOTPAccount> saved;
    TOTPSetupSheet sheet { new TOTPSetupViewModel(QStringLiteral("ACME"), QStringLiteral("alice")),
                           [this](const TOTPAccount& account) { saved.append(account); } };
};

QString writtenFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    // The local QFile closes when the function returns, so the bytes are on disk before a caller
    // uses the path.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A drag that enters the zone (lighting its border) and drops there.
void drop(QRDropZone& zone, QMimeData* data)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(zone.isDropTargeted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &event);
    EXPECT_FALSE(zone.isDropTargeted());
    // sendEvent returns after the handlers have run, so the mime data is no longer needed by the
    // events. The caller hands over ownership.
    delete data;
}

// Waits until the image handed to the sheet was read, on its worker.
void settle(TOTPSetupSheet& sheet)
{
    // Fetched after the drop or choice, so it stands for that image. qWait keeps events running
    // between the checks.
    const QFuture<void> detection = sheet.viewModel().pendingDetection();
    while (!detection.isFinished())
        QTest::qWait(5);
}

} // namespace

TEST(TOTPSetupSheetTest, AddCodeSavesOnlyAValidSetupAndEscapeClosesWithoutSaving)
{
    SheetUnderTest s;
    s.sheet.show();
    s.sheet.viewModel().setMethod(TOTPSetupViewModel::Method::link);
    QTest::keyClick(&s.sheet, Qt::Key_Return);
    EXPECT_TRUE(s.sheet.isVisible()) << "an empty link keeps the sheet open";
    EXPECT_TRUE(s.saved.isEmpty());
    EXPECT_EQ(s.sheet.viewModel().errorMessage(),
              QStringLiteral("That isn't a valid two-factor setup. Check the link or key and try again."));

    // The method is still link from above, so the valid text alone turns the refusal into a save.
    s.sheet.viewModel().setLink(aliceURI);
    s.sheet.addCode();
    ASSERT_EQ(s.saved.size(), 1);
    EXPECT_EQ(s.saved[0].displayName(), QStringLiteral("ACME \u00B7 alice"));
    EXPECT_FALSE(s.sheet.isVisible());

    SheetUnderTest escaped;
    escaped.sheet.show();
    // A link that would be accepted, so the empty list below is due to Escape and not to a refused
    // setup.
    escaped.sheet.viewModel().setLink(aliceURI);
    escaped.sheet.viewModel().setMethod(TOTPSetupViewModel::Method::link);
    QTest::keyClick(&escaped.sheet, Qt::Key_Escape);
    EXPECT_FALSE(escaped.sheet.isVisible());
    EXPECT_TRUE(escaped.saved.isEmpty());
}

TEST(TOTPSetupSheetTest, DropsAndChosenFilesReadTheFirstImage)
{
    const QTemporaryDir dir;
    const QString code = writtenFile(dir, QStringLiteral("code.png"), imageFileBytes(qrCodeImage(aliceURI), "png"));
    const QString text = writtenFile(dir, QStringLiteral("notes.txt"), QByteArray("no image"));
    SheetUnderTest s;
    s.sheet.show();
    QRDropZone& zone = s.sheet.dropZone();

    auto* twoFiles = new QMimeData;
    twoFiles->setUrls({ QUrl::fromLocalFile(code), QUrl::fromLocalFile(text) });
    drop(zone, twoFiles);
    settle(s.sheet);
    ASSERT_TRUE(s.sheet.viewModel().detected());

    auto* notAnImage = new QMimeData;
    // The same two files in reverse order: the text file now comes first, and the QR code behind
    // it is not tried.
    notAnImage->setUrls({ QUrl::fromLocalFile(text), QUrl::fromLocalFile(code) });
    drop(zone, notAnImage);
    settle(s.sheet);
    EXPECT_FALSE(s.sheet.viewModel().detected());
    EXPECT_EQ(s.sheet.viewModel().errorMessage(), QStringLiteral("No two-factor QR code was found in that image."));

    EXPECT_FALSE(QRDropZone::firstItem(QMimeData())) << "a drop without items is refused";

    s.sheet.imageChosen(code);
    settle(s.sheet);
    ASSERT_TRUE(s.sheet.viewModel().detected());
    s.sheet.imageChosen(dir.filePath(QStringLiteral("missing.png")));
    // Checked without settling: the failure to open is reported before imageChosen returns.
    EXPECT_EQ(s.sheet.viewModel().errorMessage(), QStringLiteral("The image could not be opened."));
    EXPECT_TRUE(s.sheet.viewModel().detected()) << "a file that cannot be read leaves the found code";
}
