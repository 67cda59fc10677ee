#pragma once

#include "app/sidebar/SidebarSelection.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AppModel;
class AppServices;
class ModelContext;
class QToolBar;

// What a section's screen is given by the main window.
struct ScreenEnvironment
{
    // What the windows navigate by (the selection, the sheet).
    AppModel& app;
    // The lock, the clipboard, toasts and the other shared services.
    AppServices& services;
    ModelContext& context;
    // The window's toolbar: a screen adds its buttons while it is shown and takes them away when it
    // is hidden.
    QToolBar* toolBar;
};

// A section's screen in the main window's detail area.
struct SectionScreen
{
    QPointer<QWidget> widget;
    // Hands a new selection of the same section to the screen; empty when the screen takes none.
    std::function<void(const SidebarSelection&)> select;
};

// The screens of the sections, made by the layer above the shell and handed to it here at start-up,
// so that the shell never depends on a feature. A section without a screen shows an empty area.
// Main thread only.
namespace ScreenRegistry {

using MakeScreen = std::function<SectionScreen(const ScreenEnvironment&, const SidebarSelection&, QWidget* parent)>;

// An empty maker takes the section's screen back.
void add(VaultSection section, MakeScreen make);
// The maker of the section's screen, or null.
const MakeScreen* find(VaultSection section);

} // namespace ScreenRegistry
