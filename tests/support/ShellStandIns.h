#pragma once

#include "app/shell/ScreenRegistry.h"
#include "app/shell/SheetRegistry.h"

#include <QDialog>
#include <QUrl>
#include <QWidget>
#include <optional>

// The shell's tests run without the features: these stand in for the sections' screens and the
// sheets, keeping what the main window handed them, so that its routing can be checked.
namespace ShellStandIns {

class Screen : public QWidget
{
public:
    Screen(const SidebarSelection& selection, QWidget* parent)
        : QWidget(parent)
        , m_selection(selection)
    {
    }
    VaultSection section() const { return m_selection.section(); }
    const SidebarSelection& selection() const { return m_selection; }
    void setSelection(const SidebarSelection& selection) { m_selection = selection; }

private:
    SidebarSelection m_selection;
};

class Sheet : public QDialog
{
public:
    Sheet(const AppModel::Sheet& sheet, QWidget* parent)
        : QDialog(parent)
        , m_sheet(sheet)
    {
        resize(420, 160);
    }
    AppModel::Sheet::Kind kind() const { return m_sheet.kind(); }
    std::optional<QUrl> initialURL() const { return m_sheet.archive(); }

private:
    AppModel::Sheet m_sheet;
};

inline constexpr VaultSection sections[] = { VaultSection::passwords, VaultSection::codes,     VaultSection::notes,
                                             VaultSection::documents, VaultSection::photos,    VaultSection::audio };
inline constexpr AppModel::Sheet::Kind sheetKinds[]
    = { AppModel::Sheet::Kind::backup, AppModel::Sheet::Kind::restore, AppModel::Sheet::Kind::checkBackup,
        AppModel::Sheet::Kind::transfer };

// Registers a stand-in for every section and sheet; the returned guard takes them all back.
[[nodiscard]] inline auto registerAll()
{
    for (const VaultSection section : sections)
        ScreenRegistry::add(section, [](const ScreenEnvironment&, const SidebarSelection& given, QWidget* parent) {
            auto* screen = new Screen(given, parent);
            SectionScreen made { screen, {} };
            if (given.section() != VaultSection::codes)
                made.select = [screen](const SidebarSelection& next) { screen->setSelection(next); };
            return made;
        });
    for (const AppModel::Sheet::Kind kind : sheetKinds)
        SheetRegistry::add(kind, [](const SheetEnvironment&, const AppModel::Sheet& sheet, QWidget* parent) {
            return new Sheet(sheet, parent);
        });
    struct Unregister
    {
        ~Unregister()
        {
            for (const VaultSection section : sections)
                ScreenRegistry::add(section, {});
            for (const AppModel::Sheet::Kind kind : sheetKinds)
                SheetRegistry::add(kind, {});
        }
    };
    return Unregister {};
}

} // namespace ShellStandIns
