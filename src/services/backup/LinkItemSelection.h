#pragma once

#include "common/Json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <optional>

// The records that one send to the phone is limited to: one kind and the ids of its records. The
// backup export narrows its manifest to it with BackupManifest::filtered.
struct LinkItemSelection
{
    enum class Kind
    {
        password,
        note,
        document,
        photo,
        audio,
    };
    static constexpr std::array<Kind, 5> allKinds { Kind::password, Kind::note, Kind::document, Kind::photo,
                                                    Kind::audio };

    Kind kind = Kind::password;
    QStringList ids;

    LinkItemSelection() = default;
    // The ids are kept as given.
    LinkItemSelection(Kind kind, QStringList ids);
    // Each id becomes its upper-case text, in order.
    LinkItemSelection(Kind kind, const QList<QUuid>& ids);

    bool operator==(const LinkItemSelection&) const = default;

    // What the peer and the coded form carry; never localized.
    static QString rawValue(Kind kind);
    // Exact, case-sensitive match; nullopt for any other text.
    static std::optional<Kind> kindFromRawValue(QStringView rawValue);
    // The kind's name as the user sees it.
    static QString title(Kind kind);

    // {"kind": raw value, "ids": [...]}, kind first.
    Json::Value toJson() const;
    // Throws Json::JsonError for a missing key, a value of another form or an unknown kind.
    static LinkItemSelection fromJson(const Json::Value& object);
};

size_t qHash(const LinkItemSelection& selection, size_t seed = 0) noexcept;
