#pragma once

#include "common/Json.h"

#include <QString>
#include <QUuid>

// The first message of each side of a connection.
struct TransferHello
{
    // The link protocol that this system speaks, and the only one it accepts.
    static constexpr qint64 currentProtocolVersion = 2;

    qint64 protocolVersion = 0;
    // The sender's persistent link identity; written as upper-case text.
    QUuid deviceID;
    QString deviceName;
    QString platform;

    bool operator==(const TransferHello&) const = default;

    // What this build sends as its platform.
    static QString thisPlatform();

    Json::Value toJson() const;
    // Every key is required; others are ignored. Throws Json::JsonError for a missing key, a value
    // of another form or a device id that is not UUID text.
    static TransferHello fromJson(const Json::Value& object);
};
