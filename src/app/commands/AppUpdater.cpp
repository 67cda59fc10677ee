/*
 * Builds the process's one updater object on first use.
 */
#include "app/commands/AppUpdater.h"

AppUpdater& AppUpdater::shared()
{
    static AppUpdater instance;
    return instance;
}
