#pragma once

#include <QByteArrayView>

// The playing time of audio held in memory, as a player opening those bytes would report it.
namespace AudioDuration {

// Seconds, always finite and never negative; 0 for bytes that hold no readable audio stream.
double measure(QByteArrayView bytes);

} // namespace AudioDuration
