#include "services/audio/media/AudioWaveform.h"

namespace AudioWaveform {

QList<double> samples(const QByteArray&, int bars, const std::atomic_bool*)
{
    return QList<double>(qMax(bars, 1), unreadableBar);
}

} // namespace AudioWaveform
