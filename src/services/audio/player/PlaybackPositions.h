#pragma once

#include <QString>
#include <optional>

class Settings;

// Where the user stopped listening, per audio item: one map from item id to seconds under the
// settings key "audio.playbackPositions", kept as JSON text. Only positions worth resuming are
// kept; a stored value of another shape counts as absent and the next write starts afresh.
class PlaybackPositions
{
public:
    static inline const QString key = QStringLiteral("audio.playbackPositions");
    // Positions this close to either end are not worth offering.
    static constexpr double margin = 5.0;

    explicit PlaybackPositions(Settings& settings);

    // Keeps `position` for the item when it lies strictly between `margin` and `duration - margin`;
    // otherwise removes the item's entry.
    void save(const QString& id, double position, double duration);
    std::optional<double> position(const QString& id) const;

private:
    Settings& m_settings;
};
