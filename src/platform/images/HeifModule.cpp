// Built as a shared module of its own (see HeifModule.h), linking libheif and nothing of ours.
#include "platform/images/HeifModule.h"

#include <algorithm>
#include <cmath>
#include <libheif/heif.h>
#include <memory>
#include <mutex>

// C linkage keeps the plain names that HeifImage looks up as strings, and default visibility
// exports them even in a build that hides symbols.
#define MORAVELLE_HEIF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// unique_ptr calls these deleters only for non-null pointers, so an empty Primary frees nothing.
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

// The context reads the bytes in place, so they must outlive it.
struct Primary
{
    std::unique_ptr<heif_context, ContextDeleter> context;
    // Declared after the context, so it is released first: members are destroyed in reverse order.
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;
};

// Every failure gives an empty Primary, so callers need to test only the handle.
Primary openPrimary(const unsigned char* data, int64_t size)
{
    initialise();
    Primary primary;
    if (!data || size <= 0)
        return {};
    primary.context.reset(heif_context_alloc());
    if (!primary.context)
        return {};
    if (heif_context_read_from_memory_without_copy(primary.context.get(), data, static_cast<size_t>(size), nullptr)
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

MORAVELLE_HEIF_EXPORT int moravelle_heif_is_supported(const unsigned char* data, int64_t size)
{
    if (!data || size < 12)
        return 0;
    // The length parameter is an int: a size above INT32_MAX would turn negative when cast.
    // Clamping loses nothing, as the file type stands at the start.
    return heif_check_filetype(data, static_cast<int>(std::min<int64_t>(size, INT32_MAX)))
        == heif_filetype_yes_supported;
}

MORAVELLE_HEIF_EXPORT int moravelle_heif_decode(const unsigned char* data, int64_t size, int upright,
                                                int64_t maxPixels, moravelle_heif_sink sink, void* context)
{
    const Primary primary = openPrimary(data, size);
    if (!primary.handle || !sink)
        return 0;
    const int64_t width = heif_image_handle_get_width(primary.handle.get());
    const int64_t height = heif_image_handle_get_height(primary.handle.get());
    // Both sides come from ints, so their 64-bit product cannot overflow.
    if (width <= 0 || height <= 0 || width * height > maxPixels)
        return 0;
    // The header's size says nothing about the coded pictures, which the codec decodes at whatever
    // size their own parameters say. libheif checks those against a limit on each side before
    // decoding: the larger declared side, plus one coding block of rounding (64 pixels), and never
    // more than a square within the budget.
    const int64_t declaredSide
        = std::max({ width, height, int64_t(heif_image_handle_get_ispe_width(primary.handle.get())),
                     int64_t(heif_image_handle_get_ispe_height(primary.handle.get())) });
    // With a budget of 2^28 pixels this is 16384.
    const auto budgetSide = int64_t(std::sqrt(double(maxPixels)));
    // Set before decoding, where the limit takes effect. A 4000 x 3000 image gets 4064; one of
    // 16380 x 100 would get 16444 and is held to 16384.
    heif_context_set_maximum_image_size_limit(primary.context.get(), int(std::min(declaredSide + 64, budgetSide)));

    const bool alpha = heif_image_handle_has_alpha_channel(primary.handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return 0;
    options->ignore_transformations = upright ? 0 : 1;
    heif_image* decoded = nullptr;
    // An interleaved format gives one plane with 3 or 4 bytes per pixel. The choice must match the
    // alpha flag passed to the sink, which picks its pixel format by it.
    if (heif_decode_image(primary.handle.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code
        != heif_error_Ok)
        return 0;
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded);

    // Rows may be padded, so the stride is passed on rather than worked out from the width.
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // Read from the decoded image, because the handle's size already counts rotation: a 4000 x
    // 3000 picture with a quarter turn is 3000 x 4000 to the handle, yet comes out 4000 x 3000
    // when `upright` is 0.
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0)
        return 0;
    // The sink has to finish with the plane before it returns, since `image` is freed on leaving
    // this function.
    sink(context, plane, w, h, stride, alpha ? 1 : 0);
    return 1;
}

MORAVELLE_HEIF_EXPORT int moravelle_heif_stored_size(const unsigned char* data, int64_t size, int* width,
                                                     int* height)
{
    const Primary primary = openPrimary(data, size);
    if (!primary.handle || !width || !height)
        return 0;
    *width = heif_image_handle_get_ispe_width(primary.handle.get());
    *height = heif_image_handle_get_ispe_height(primary.handle.get());
    // The outputs are already written here, so after a 0 they may hold unusable values and the
    // caller must ignore them.
    return *width > 0 && *height > 0;
}
