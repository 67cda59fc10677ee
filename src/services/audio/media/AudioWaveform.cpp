#include "services/audio/media/AudioWaveform.h"

#include "services/audio/media/AudioModule.h"
#include "services/audio/media/module/AudioDecodingModule.h"

#include <algorithm>
#include <vector>

namespace AudioWaveform {

QList<double> samples(const QByteArray& bytes, int bars, const std::atomic_bool* cancelled)
{
    bars = qMax(bars, 1);
    static auto* const peaksOf
        = AudioModule::function<decltype(moravelle_audio_waveform_peaks)>("moravelle_audio_waveform_peaks");
    if (!peaksOf || bytes.isEmpty())
        return QList<double>(bars, unreadableBar);

    // The module decodes the bytes as they are, twice, one stretch at a time: no file and no
    // buffer of the whole audio.
    std::vector<double> peaks(size_t(bars), 0.0);
    const qint64 frames = peaksOf(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), peaks.data(),
                                  bars, cancelled);
    if (frames < 0 || (cancelled && cancelled->load()))
        return {};
    if (frames == 0)
        return QList<double>(bars, unreadableBar);

    const double loudest = *std::max_element(peaks.begin(), peaks.end());
    QList<double> result;
    result.reserve(bars);
    for (const double peak : peaks)
        result.append(loudest > 0.0 ? std::max(peak / loudest, lowestBar) : lowestBar);
    return result;
}

} // namespace AudioWaveform
