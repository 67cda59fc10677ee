/*
 * Builds tiny HEIF files from nested boxes and checks that a derived image, such as a grid or an
 * identity, is accepted when its references lead to image items. heifDeriving joins the smaller
 * helpers into a file with item types and references but no picture data, which is enough for this
 * structural check. A second test feeds a stored file to the decoding functions and expects empty
 * results.
 */
#include "platform/images/HeifBoxes.h"

#include "platform/images/ImageCoding.h"
#include "support/HeicFiles.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray heifBox(const char* type, const QByteArray& payload)
{
    QByteArray box(4, '\0');
    // The size field counts its own four bytes and the four of the type, so an empty payload gives
    // 8.
    qToBigEndian(quint32(8 + payload.size()), box.data());
    return box + QByteArray(type, 4) + payload;
}

QByteArray heifFullBox(const char* type, int version, const QByteArray& payload)
{
    // A full box starts its payload with one version byte and three flag bytes, here zero.
    return heifBox(type, QByteArray(1, char(version)) + QByteArray(3, '\0') + payload);
}

QByteArray bigEndian(quint32 value, int size)
{
    QByteArray bytes;
    // Most significant byte first: bigEndian(2, 4) gives 00 00 00 02.
    for (int i = size - 1; i >= 0; --i)
        bytes.append(char((value >> (8 * i)) & 0xff));
    return bytes;
}

// An item of `type` in an item information box of version 0 (entries of version 2).
QByteArray infe(quint32 id, const char* type)
{
    // The fields are the item id, a protection index of 0 for unprotected, the four-character type
    // and an empty, null-terminated name.
    return heifFullBox("infe", 2, bigEndian(id, 2) + bigEndian(0, 2) + QByteArray(type, 4) + QByteArray(1, '\0'));
}

// A file whose item 2 is derived from the items `to`, which have the given types.
QByteArray heifDeriving(const char* derivedType, const QList<std::pair<quint32, const char*>>& items,
                        const QList<quint32>& to, int irefVersion = 0)
{
    QByteArray entries = infe(2, derivedType);
    for (const auto& [id, type] : items)
        entries += infe(id, type);
    // The count includes the derived item 2 besides the listed ones.
    const QByteArray iinf = heifFullBox("iinf", 0, bigEndian(quint32(items.size() + 1), 2) + entries);
    // Version 0 of the reference box has 16-bit ids, version 1 has 32-bit ones.
    const int idSize = irefVersion == 0 ? 2 : 4;
    QByteArray ids = bigEndian(2, idSize) + bigEndian(quint32(to.size()), 2);
    for (quint32 id : to)
        ids += bigEndian(id, idSize);
    const QByteArray iref = heifFullBox("iref", irefVersion, heifBox("dimg", ids));
    return heifBox("ftyp", QByteArrayLiteral("heic\0\0\0\0mif1heic")) + heifFullBox("meta", 0, iinf + iref);
}

} // namespace

TEST(HeifBoxesTest, DerivedImagesMustDeriveFromImages)
{
    const struct
    {
        const char* name;
        QByteArray file;
        bool accepted;
    } cases[] = {
        { "grid of HEVC tiles", heifDeriving("grid", { { 1, "hvc1" }, { 3, "hvc1" } }, { 1, 3 }), true },
        { "identity of an AV1 image, 32-bit ids", heifDeriving("iden", { { 1, "av01" } }, { 1 }, 1), true },
        { "no references at all", heifBox("ftyp", QByteArrayLiteral("heic\0\0\0\0")) + heifFullBox("meta", 0, {}),
          true },
        { "no item boxes at all", heifBox("ftyp", QByteArrayLiteral("heic\0\0\0\0")), true },
        { "identity of a MIME item", heifDeriving("iden", { { 1, "mime" } }, { 1 }), false },
        { "grid with a missing tile", heifDeriving("grid", { { 1, "hvc1" } }, { 1, 7 }), false },
        { "overlay of Exif data", heifDeriving("iovl", { { 1, "Exif" } }, { 1 }), false },
        { "references cut off", heifDeriving("grid", { { 1, "hvc1" } }, { 1 }).chopped(2), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeifBoxes::derivesOnlyFromImages(c.file), c.accepted) << c.name;
}

// Found by fuzzing: libheif asserts, ending the program, on an identity image of a non-image item.
TEST(HeifBoxesTest, AHeicDerivedFromNoImageGivesNothingAndTheProgramGoesOn)
{
    QFile file(QStringLiteral(MORAVELLE_TEST_DATA "/heic-derived-from-non-image.heic"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(decodeCGImage(bytes).isNull());
    EXPECT_TRUE(ImageCoding::decodeUpright(bytes).isNull());
    EXPECT_FALSE(makeThumbnailData(bytes));

    // Photos as the phone writes them still decode.
    EXPECT_FALSE(decodeCGImage(heicWithOrientation(QImage(32, 16, QImage::Format_RGB32))).isNull());
}
