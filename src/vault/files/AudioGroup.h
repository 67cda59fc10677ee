#pragma once

#include "common/Json.h"
#include "common/Timestamp.h"

#include <QString>
#include <QtGlobal>

// A group of audio items, ordered by `order` ascending.
struct AudioGroup
{
    // Upper-case UUID text.
    QString id;
    QString name;
    qint64 order = 0;
    Timestamp createdAt;

    bool operator==(const AudioGroup&) const = default;

    Json::Value toJson() const;
    // All four keys are required; JsonError otherwise.
    static AudioGroup fromJson(const Json::Value& object);
};

size_t qHash(const AudioGroup& group, size_t seed = 0) noexcept;
