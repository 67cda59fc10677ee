#include "platform/images/HeifImage.h"

#include "platform/images/ImageCoding.h"

#include <algorithm>
#include <cmath>
#include <libheif/heif.h>
#include <memory>
#include <mutex>

namespace HeifImage {

namespace {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

struct ContextDeleter
{
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter
{
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter
{
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The context reads `bytes` in place, so they must outlive it.
struct Primary
{
    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;
};

Primary openPrimary(const QByteArray& bytes)
{
    initialise();
    Primary primary;
    primary.context.reset(heif_context_alloc());
    if (!primary.context)
        return {};
    if (heif_context_read_from_memory_without_copy(primary.context.get(), bytes.constData(),
                                                   static_cast<size_t>(bytes.size()), nullptr)
            .code
        != heif_error_Ok)
        return {};
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(primary.context.get(), &handle).code != heif_error_Ok)
        return {};
    primary.handle.reset(handle);
    return primary;
}

} // namespace

bool isHeif(const QByteArray& bytes)
{
    if (bytes.size() < 12)
        return false;
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()))
        == heif_filetype_yes_supported;
}

QImage decode(const QByteArray& bytes, bool upright)
{
    const Primary primary = openPrimary(bytes);
    if (!primary.handle)
        return {};
    // The same budget that Qt's readers get.
    const qint64 width = heif_image_handle_get_width(primary.handle.get());
    const qint64 height = heif_image_handle_get_height(primary.handle.get());
    if (width <= 0 || height <= 0 || width * height > ImageCoding::maxDecodedPixels)
        return {};
    // The header's size says nothing about the coded pictures, which the codec decodes at whatever
    // size their own parameters say. libheif checks those against a limit on each side before
    // decoding: the larger declared side, plus one coding block of rounding (64 pixels), and never
    // more than a square within the budget.
    const qint64 declaredSide
        = std::max({ width, height, qint64(heif_image_handle_get_ispe_width(primary.handle.get())),
                     qint64(heif_image_handle_get_ispe_height(primary.handle.get())) });
    const auto budgetSide = qint64(std::sqrt(double(ImageCoding::maxDecodedPixels)));
    heif_context_set_maximum_image_size_limit(primary.context.get(), int(std::min(declaredSide + 64, budgetSide)));

    const bool alpha = heif_image_handle_has_alpha_channel(primary.handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return {};
    options->ignore_transformations = upright ? 0 : 1;
    heif_image* decoded = nullptr;
    if (heif_decode_image(primary.handle.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code
        != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded);

    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0)
        return {};
    // Copied out, since the plane belongs to the libheif image.
    return QImage(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
}

QSize storedSize(const QByteArray& bytes)
{
    const Primary primary = openPrimary(bytes);
    if (!primary.handle)
        return {};
    const int width = heif_image_handle_get_ispe_width(primary.handle.get());
    const int height = heif_image_handle_get_ispe_height(primary.handle.get());
    if (width <= 0 || height <= 0)
        return {};
    return { width, height };
}

} // namespace HeifImage
