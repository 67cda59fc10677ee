#pragma once

#include "common/Timestamp.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

// The stored fields shared by the password, note and document groups, in stored order.
struct GroupValues
{
    QUuid id;
    // Legacy plaintext name; empty once the name is sealed.
    QString name;
    std::optional<QByteArray> encryptedName;
    Timestamp createdAt;
    qint64 order = 0;

    bool operator==(const GroupValues&) const = default;
};
