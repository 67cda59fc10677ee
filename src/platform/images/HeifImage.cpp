/*
 * Bridges the program's QImage-based image code to the C entry points of the separately loaded
 * HEIF module. Calls go through one shared table of function pointers, filled once on first use
 * and then only read. For a decode, the item boxes are checked first, then the module hands the
 * finished plane to a callback that fills the caller's QImage.
 */
#include "platform/images/HeifImage.h"

#include "common/LazyModule.h"
#include "platform/images/HeifBoxes.h"
#include "platform/images/HeifModule.h"
#include "platform/images/ImageCoding.h"

namespace HeifImage {

namespace {

// libheif and its codecs are loaded on first use. Without the module no image counts as HEIF,
// so such bytes fail as any unreadable image does.
struct Entries
{
    decltype(&moravelle_heif_is_supported) isSupported = nullptr;
    decltype(&moravelle_heif_decode) decode = nullptr;
    decltype(&moravelle_heif_stored_size) storedSize = nullptr;
};

const Entries& entries()
{
    static const Entries loaded = [] {
        static LazyModule module(QStringLiteral(MORAVELLE_HEIF_MODULE));
        Entries found { module.entry<decltype(moravelle_heif_is_supported)>("moravelle_heif_is_supported"),
                        module.entry<decltype(moravelle_heif_decode)>("moravelle_heif_decode"),
                        module.entry<decltype(moravelle_heif_stored_size)>("moravelle_heif_stored_size") };
        // All or nothing: a module lacking one of the three functions counts as no module, so
        // isHeif never accepts bytes that decode could not take.
        return found.isSupported && found.decode && found.storedSize ? found : Entries {};
    }();
    return loaded;
}

const unsigned char* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

void copyInto(void* context, const unsigned char* plane, int width, int height, int stride, int alpha)
{
    // Copied out, since the plane belongs to the decoder.
    *static_cast<QImage*>(context)
        = QImage(plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
}

} // namespace

bool isHeif(const QByteArray& bytes)
{
    // Input this short is answered without loading the module.
    if (bytes.size() < 12)
        return false;
    const Entries& heif = entries();
    return heif.isSupported && heif.isSupported(bytesOf(bytes), bytes.size()) != 0;
}

QImage decode(const QByteArray& bytes, bool upright)
{
    const Entries& heif = entries();
    QImage image;
    // The box check must come before the module's decode, since an assertion inside libheif could
    // not be caught here.
    if (!heif.decode || !HeifBoxes::derivesOnlyFromImages(bytes)
        || !heif.decode(bytesOf(bytes), bytes.size(), upright ? 1 : 0, ImageCoding::maxDecodedPixels, &copyInto,
                        &image))
        return {};
    return image;
}

QSize storedSize(const QByteArray& bytes)
{
    const Entries& heif = entries();
    int width = 0, height = 0;
    // A default QSize is -1 by -1, which imagePixelSize recognises through isValid().
    if (!heif.storedSize || !heif.storedSize(bytesOf(bytes), bytes.size(), &width, &height))
        return {};
    return { width, height };
}

} // namespace HeifImage
