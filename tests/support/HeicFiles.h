#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstring>
#include <gtest/gtest.h>
#include <libheif/heif.h>

// A HEIC file as phones write it, made with libheif's encoder, with the turn for showing it in the
// file's rotation boxes (libheif's orientation numbers follow EXIF: 6 is a quarter clockwise).
inline QByteArray heicWithOrientation(const QImage& image, int orientation = 1)
{
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_image* plane = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &plane);
    heif_image_add_plane(plane, heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(plane, heif_channel_interleaved, &stride);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(pixels + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(orientation);
    EXPECT_EQ(heif_context_encode_image(context, plane, encoder, options, nullptr).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(plane);

    QByteArray out;
    heif_writer writer {};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* target) {
        static_cast<QByteArray*>(target)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
    };
    EXPECT_EQ(heif_context_write(context, &writer, &out).code, heif_error_Ok);
    heif_context_free(context);

    // This libheif writes the turned size into the spatial-extent box, which phones do not: put the
    // stored size back so that the fixture is what a phone sends.
    const qsizetype ispe = out.indexOf("ispe");
    EXPECT_GT(ispe, 0);
    for (int i = 0; i < 4; ++i) {
        out[ispe + 8 + i] = char((quint32(image.width()) >> (24 - 8 * i)) & 0xff);
        out[ispe + 12 + i] = char((quint32(image.height()) >> (24 - 8 * i)) & 0xff);
    }
    return out;
}

// tests/data/heic-bomb.heic (made by make-heic-bomb there): its header declares 23 x 37
// pixels, its coded picture is 4096 x 4096. The test program defines MORAVELLE_TEST_DATA.
inline QByteArray heicBomb()
{
    QFile file(QStringLiteral(MORAVELLE_TEST_DATA "/heic-bomb.heic"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    return file.readAll();
}
