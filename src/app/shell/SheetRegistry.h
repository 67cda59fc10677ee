#pragma once

#include "app/shell/AppModel.h"

#include <functional>

class AppServices;
class ModelContext;
class QDialog;
class QWidget;

// What a sheet is given by the main window.
struct SheetEnvironment
{
    AppModel& app;
    AppServices& services;
    ModelContext& context;
};

// The sheets over the main window, made by the layer above the shell and handed to it here at
// start-up, as the sections' screens are (ScreenRegistry), so that backup and transfer sheets can
// live with their features. A kind without a maker opens nothing. Main thread only.
namespace SheetRegistry {

// Makes the dialog for `sheet` (whose archive a restore carries); the main window opens and owns it.
using MakeSheet = std::function<QDialog*(const SheetEnvironment&, const AppModel::Sheet& sheet, QWidget* parent)>;

// An empty maker takes the kind's sheet back.
void add(AppModel::Sheet::Kind kind, MakeSheet make);
// The maker of the kind's sheet, or null.
const MakeSheet* find(AppModel::Sheet::Kind kind);

} // namespace SheetRegistry
