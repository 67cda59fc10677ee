/*
 * Gives the shell the functions that build the features' screens, sheets and panels. No widget is
 * made during registration: an entry builds its widget when it is called, from the environment or
 * request handed to it. Sections and sheet kinds are entered under an enum value, while the quick
 * access, drag and phone panels are given a single maker each.
 */
#include "features/FeatureScreens.h"

#include "app/shell/AppModel.h"
#include "app/shell/ScreenRegistry.h"
#include "app/shell/SheetRegistry.h"
#include "app/shell/link/RemoteDragPanel.h"
#include "app/shell/link/SendToPhoneMenu.h"
#include "app/shell/link/SendToPhonePanel.h"
#include "app/shell/quickaccess/QuickAccessPanel.h"
#include "features/audio/AudioView.h"
#include "features/backup/BackupSheet.h"
#include "features/backup/RestoreSheet.h"
#include "features/codes/CodesView.h"
#include "features/documents/DocumentsView.h"
#include "features/link/incoming/RemoteDragOverlay.h"
#include "features/link/send/SendToPhoneButton.h"
#include "features/link/send/SendToPhoneView.h"
#include "features/link/transfer/TransferSheet.h"
#include "features/notes/NotesView.h"
#include "features/passwords/PasswordsView.h"
#include "features/passwords/menubar/MenuBarExtraView.h"
#include "features/photos/PhotosView.h"
#include "vault/store/ModelContainer.h"

#include <QPointer>

void registerFeatureScreens()
{
    ScreenRegistry::add(VaultSection::passwords, &PasswordsView::make);
    ScreenRegistry::add(VaultSection::notes, &NotesView::make);
    // CodesView is built with plain constructor arguments, so this lambda adapts it to the
    // registry's signature. The second part of the SectionScreen stays empty, and the sidebar
    // selection is not used.
    ScreenRegistry::add(
        VaultSection::codes,
        [](const ScreenEnvironment& environment, const SidebarSelection&, QWidget* parent) -> SectionScreen {
            return { new CodesView(environment.app, environment.services, environment.context, parent), {} };
        });
    ScreenRegistry::add(VaultSection::documents, &DocumentsView::make);
    ScreenRegistry::add(VaultSection::photos, &PhotosView::make);
    ScreenRegistry::add(VaultSection::audio, &AudioView::make);
    SheetRegistry::add(AppModel::Sheet::Kind::backup,
                       [](const SheetEnvironment& environment, const AppModel::Sheet&, QWidget* parent) -> QDialog* {
                           return new BackupSheet(environment.context, parent);
                       });
    // Checking and restoring share one sheet class. A check passes no archive and true; the
    // restore entry below passes the archive carried by the sheet value and false.
    SheetRegistry::add(AppModel::Sheet::Kind::checkBackup,
                       [](const SheetEnvironment& environment, const AppModel::Sheet&, QWidget* parent) -> QDialog* {
                           return new RestoreSheet(environment.context, std::nullopt, true, parent);
                       });
    SheetRegistry::add(
        AppModel::Sheet::Kind::restore,
        [](const SheetEnvironment& environment, const AppModel::Sheet& sheet, QWidget* parent) -> QDialog* {
            return new RestoreSheet(environment.context, sheet.archive(), false, parent);
        });
    SheetRegistry::add(AppModel::Sheet::Kind::transfer,
                       [](const SheetEnvironment& environment, const AppModel::Sheet&, QWidget* parent) -> QDialog* {
                           return new TransferSheet(environment.services, parent);
                       });
    QuickAccessPanel::setContentMaker([](const QuickAccessPanel::ContentRequest& request) -> QWidget* {
        // The container is dereferenced at once, so a request must come with one.
        auto* view = new MenuBarExtraView(request.services, request.container->mainContext(), request.width,
                                          request.initialQuery, request.onFinish);
        // The view is also the context object, so the connection ends with it. The lambda keeps a
        // guarded pointer instead of the request: if the app model is destroyed first, the pointer
        // turns null and the click does nothing.
        QObject::connect(view, &MenuBarExtraView::openMainWindowRequested, view,
                         [app = QPointer<AppModel>(&request.app)] {
                             if (QWidget* window = app ? app->mainWindow() : nullptr) {
                                 // Showing alone would leave an already visible window behind
                                 // others; raising and activating bring it forward and ask for the
                                 // keyboard focus.
                                 window->show();
                                 window->raise();
                                 window->activateWindow();
                             }
                         });
        QObject::connect(view, &MenuBarExtraView::openSettingsRequested, view,
                         [app = QPointer<AppModel>(&request.app)] {
                             if (app)
                                 emit app->settingsRequested();
                         });
        return view;
    });
    RemoteDragPanel::setOverlayMaker([](const RemoteDragPanel::OverlayRequest& request) -> QWidget* {
        return new RemoteDragOverlay(request.link, request.scene);
    });
    SendToPhoneMenu::setEntryMaker(&SendToPhoneButton::addTo);
    // The two callbacks of the request go straight to the view, one for closing and one for
    // hiding.
    SendToPhonePanel::setContentMaker([](const SendToPhonePanel::ContentRequest& request) -> QWidget* {
        return new SendToPhoneView(request.request, request.link, request.toasts, request.onClose, request.onHide);
    });
}
