#pragma once

#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "support/FakeWindowSystem.h"
#include "support/LockServiceFixture.h"

#include <memory>

// Everything the app's services run on: the lock service fixture's fakes in memory and a fake window system, with
// settings in a file of their own that has the application's defaults registered.
struct FakeAppLayers : LockServiceFixture
{
    std::unique_ptr<AppServices> makeServices()
    {
        return std::make_unique<AppServices>(keyStore, events, idle, settings, clipboard, windowSystem);
    }
    std::unique_ptr<AppModel> makeAppModel() { return std::make_unique<AppModel>(settings); }

    FakeWindowSystem windowSystem;
};
