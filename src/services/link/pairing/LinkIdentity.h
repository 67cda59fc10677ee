#pragma once

#include <QString>
#include <QUuid>

class HostNames;
class Settings;

// This computer as the phone knows it.

// The identifier kept in the user settings under "link.deviceID" in upper case. When the key is
// absent or holds anything but an identifier, a new random one is stored and returned: removing
// the key gives this computer a new identity.
QUuid linkDeviceID(Settings& settings);
// In the application's standard settings.
QUuid linkDeviceID();

// The computer's pretty name, else its host name, else "Linux computer". Read afresh each time.
QString linkDeviceName(const HostNames& names);
// From the system's names.
QString linkDeviceName();
