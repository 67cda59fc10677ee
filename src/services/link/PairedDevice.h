#pragma once

#include "common/Timestamp.h"
#include "services/link/pairing/LinkSecret.h"

#include <QString>
#include <QUuid>

// One phone that completed pairing with this computer.
struct PairedDevice
{
    // The phone's link identity, from its hello; names the record and its keyring item.
    QUuid id;
    // What the phone calls itself and its platform, as its last hello said.
    QString name;
    QString platform;
    // The pairing secret shared with the phone.
    LinkSecret secret;
    // When the pairing was made; later handshakes keep it.
    Timestamp pairedAt;

    bool operator==(const PairedDevice&) const = default;
};
