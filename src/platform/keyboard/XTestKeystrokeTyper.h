#pragma once

#include "platform/keyboard/KeystrokeTyper.h"

// Typing on X11 through the XTest extension, on the application's own connection. Each character is
// the key that gives it in the current keyboard mapping, with Shift where that is its second level;
// a character that no key gives is lent a key that has no symbols, and that key is given back
// empty afterwards, also when typing fails. Unavailable where the application does not run on X11
// or the server lacks XTest.
class XTestKeystrokeTyper : public KeystrokeTyper
{
public:
    bool isAvailable() override;
    bool canType(QStringView text) override;
    bool type(QStringView text) override;
    bool typeTab() override;
    bool modifierKeysHeld() override;
};
