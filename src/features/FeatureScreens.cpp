#include "features/FeatureScreens.h"

#include "app/shell/ScreenRegistry.h"
#include "features/passwords/PasswordsView.h"

void registerFeatureScreens()
{
    ScreenRegistry::add(VaultSection::passwords, &PasswordsView::make);
}
