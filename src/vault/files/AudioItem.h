#pragma once

#include "common/Json.h"
#include "common/Timestamp.h"

#include <QString>
#include <optional>

// One audio file of the vault. Items are compared by `id` only, so there is no equality here.
struct AudioItem
{
    // Upper-case UUID text; also the base name of the sealed audio file.
    QString id;
    QString title;
    // Seconds; 0 when not known.
    double duration = 0.0;
    std::optional<QString> groupID;
    // Set exactly while the item is in Recently Deleted.
    std::optional<Timestamp> deletedAt;

    // Keys in the order the phone writes them; absent optionals are left out.
    Json::Value toJson() const;
    // Tolerant, as lists written by older versions need: only "title" is required (JsonError
    // otherwise); a missing "id" gets a fresh one, a missing "duration" is 0, and ill-typed
    // optional keys read as absent.
    static AudioItem fromJson(const Json::Value& object);
};
