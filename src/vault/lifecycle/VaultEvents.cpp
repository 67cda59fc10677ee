#include "vault/lifecycle/VaultEvents.h"

VaultEvents& VaultEvents::shared()
{
    static VaultEvents* const instance = new VaultEvents;
    return *instance;
}
