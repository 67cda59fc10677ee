#pragma once

#include "services/link/pairing/LinkSecret.h"

#include <QString>
#include <QUrl>
#include <QUuid>

// An open pairing offer: what the phone scans to pair with this computer.
struct LinkPairingCode
{
    LinkSecret secret;
    // This computer's persistent link identity.
    QUuid hostID;
    // This computer's display name for the link.
    QString hostName;

    // "moravelle://pair?v=2&k=…&m=…&d=…", its items in that order: the secret in URL-safe Base64
    // without padding, the identity in upper case, the name as UTF-8 with every byte outside
    // A–Z a–z 0–9 "-._~" percent-encoded (a space never as "+"), so that any decoder gives the
    // name back unchanged.
    QUrl url() const;

    bool operator==(const LinkPairingCode&) const = default;
};
