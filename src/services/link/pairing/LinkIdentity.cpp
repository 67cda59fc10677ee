#include "services/link/pairing/LinkIdentity.h"

#include "common/UuidText.h"
#include "platform/hostname/SystemHostNames.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>

QUuid linkDeviceID(Settings& settings)
{
    if (const std::optional<QString> stored = settings.string(SettingsKey::linkDeviceID)) {
        if (const std::optional<QUuid> id = UuidText::parse(*stored))
            return *id;
    }
    const QUuid id = QUuid::createUuid();
    settings.setValue(SettingsKey::linkDeviceID, UuidText::format(id));
    // Written at once: a pairing code may carry the identity before the program ends, and a crash
    // must not leave the phone paired with an identity no longer kept.
    settings.sync();
    return id;
}

QUuid linkDeviceID()
{
    return linkDeviceID(Settings::standard());
}

QString linkDeviceName(const HostNames& names)
{
    if (QString pretty = names.prettyName(); !pretty.isEmpty())
        return pretty;
    if (QString host = names.hostName(); !host.isEmpty())
        return host;
    return QCoreApplication::translate("LinkIdentity", "Linux computer");
}

QString linkDeviceName()
{
    return linkDeviceName(SystemHostNames());
}
