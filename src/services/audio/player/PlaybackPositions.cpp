/*
 * Reads and writes the whole JSON map on each call, so no copy is held in memory between calls. A
 * save decodes the map, changes one entry and stores it all again, while a lookup only decodes and
 * searches.
 */
#include "services/audio/player/PlaybackPositions.h"

#include "common/Json.h"
#include "platform/settings/Settings.h"

#include <cmath>

namespace playback_positions {

// The stored map, or nothing when the value is absent or not an object whose values are all numbers.
std::optional<Json::Value> stored(const Settings& settings)
{
    const std::optional<QString> text = settings.string(PlaybackPositions::key);
    if (!text)
        return std::nullopt;
    try {
        Json::Value map = Json::decode(text->toUtf8());
        if (!map.is_object())
            return std::nullopt;
        // One value that is not a number rejects the map as a whole, so the conversion to double
        // in `position` works on numbers only.
        for (const auto& [id, seconds] : map.items()) {
            if (!seconds.is_number())
                return std::nullopt;
        }
        return map;
    } catch (const Json::JsonError&) {
        return std::nullopt;
    }
}

} // namespace playback_positions

PlaybackPositions::PlaybackPositions(Settings& settings)
    : m_settings(settings)
{
}

// With a duration of 60, a position of 5 or 55 removes the entry and 5.1 keeps it. An item of 10
// seconds or less can never keep one.
void PlaybackPositions::save(const QString& id, double position, double duration)
{
    Json::Value map = playback_positions::stored(m_settings).value_or(Json::Value::object());
    // NaN fails both comparisons and removes the entry.
    if (position > margin && position < duration - margin)
        map[id.toStdString()] = position;
    else
        map.erase(id.toStdString());
    m_settings.setValue(key, QString::fromUtf8(Json::encode(map)));
}

std::optional<double> PlaybackPositions::position(const QString& id) const
{
    const std::optional<Json::Value> map = playback_positions::stored(m_settings);
    if (!map)
        return std::nullopt;
    const auto entry = map->find(id.toStdString());
    if (entry == map->end())
        return std::nullopt;
    return entry->get<double>();
}
