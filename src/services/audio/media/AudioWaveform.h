#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>

// The bars of an item's waveform, decoded from the audio in memory (never from a file).
namespace AudioWaveform {

// What stands for a waveform that cannot be read.
inline constexpr double unreadableBar = 0.3;
// The lowest bar; silence draws every bar at this height.
inline constexpr double lowestBar = 0.06;

// `bars` (at least 1) values between `lowestBar` and 1, the loudest bar 1: the peaks of channel 0
// over equal stretches of frames. `unreadableBar` for each bar when the bytes cannot be decoded.
// Stops early, with an empty list, once `cancelled` is set. Runs on any thread.
QList<double> samples(const QByteArray& bytes, int bars, const std::atomic_bool* cancelled = nullptr);

} // namespace AudioWaveform
