#pragma once

#include "app/AppModel.h"
#include "app/ClipboardService.h"
#include "app/DefaultSettings.h"
#include "platform/events/SystemEvents.h"
#include "platform/settings/Settings.h"
#include "support/FakeIdleTime.h"
#include "support/FakeKeychain.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/FakePasteboard.h"
#include "vault/VaultKeyStore.h"

#include <QTemporaryDir>
#include <memory>

// Everything an AppModel runs on, as fakes in memory, with settings in a file of their own that
// has the application's defaults registered.
struct FakeAppLayers
{
    FakeAppLayers() { registerDefaultSettings(settings); }

    std::unique_ptr<AppModel> makeAppModel()
    {
        return std::make_unique<AppModel>(keyStore, events, idle, settings, clipboard);
    }

    QTemporaryDir settingsDir;
    Settings settings { settingsDir.filePath(QStringLiteral("settings.conf")) };
    FakeKeychain keychain;
    FakeOwnerAuthenticator authenticator;
    VaultKeyStore keyStore { keychain, authenticator, settings };
    SystemEvents events;
    FakeIdleTime idle;
    FakePasteboard pasteboard;
    ClipboardService clipboard { pasteboard, settings };
};
