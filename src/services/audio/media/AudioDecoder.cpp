#include "services/audio/media/AudioDecoder.h"

std::unique_ptr<AudioDecoder> AudioDecoder::open(const QByteArray&, Format)
{
    return nullptr;
}
