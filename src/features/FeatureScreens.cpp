#include "features/FeatureScreens.h"

#include "app/shell/ScreenRegistry.h"
#include "features/codes/CodesView.h"
#include "features/passwords/PasswordsView.h"

void registerFeatureScreens()
{
    ScreenRegistry::add(VaultSection::passwords, &PasswordsView::make);
    ScreenRegistry::add(
        VaultSection::codes,
        [](const ScreenEnvironment& environment, const SidebarSelection&, QWidget* parent) -> SectionScreen {
            return { new CodesView(environment.app, environment.context, parent), {} };
        });
}
