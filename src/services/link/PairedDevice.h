#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One phone paired over the device link.
struct PairedDevice
{
    QUuid id;
    QString name;
    QDateTime pairedAt;

    bool operator==(const PairedDevice&) const = default;
};
