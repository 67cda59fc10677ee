#pragma once

#include "app/sidebar/SidebarSelection.h"
#include "vault/records/VaultSection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>
#include <optional>

class Settings;

// What the windows navigate by and present: the sidebar's choice, the open sheet, the main window,
// the sidebar's rows and whether the menu-bar extra shows. Lives as long as the process. The
// services the screens use are in AppServices. Main thread only.
class AppModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SidebarSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool showsMenuBarExtra READ showsMenuBarExtra WRITE setShowsMenuBarExtra NOTIFY showsMenuBarExtraChanged)

public:
    // A sheet that the main window can show over its content.
    class Sheet
    {
    public:
        enum class Kind
        {
            restore,
            backup,
            checkBackup,
            transfer,
        };

        // `archive`: a backup file already chosen; none lets the sheet ask for one.
        static Sheet restore(std::optional<QUrl> archive = std::nullopt)
        {
            return { Kind::restore, std::move(archive) };
        }
        static Sheet backup() { return { Kind::backup, {} }; }
        static Sheet checkBackup() { return { Kind::checkBackup, {} }; }
        static Sheet transfer() { return { Kind::transfer, {} }; }

        Kind kind() const { return m_kind; }
        // Only a restore may carry one.
        const std::optional<QUrl>& archive() const { return m_archive; }
        // Names the sheet, whatever archive it carries: "restore", "backup", "checkBackup", "transfer".
        QString id() const;

        bool operator==(const Sheet&) const = default;

    private:
        Sheet(Kind kind, std::optional<QUrl> archive)
            : m_kind(kind)
            , m_archive(std::move(archive))
        {
        }

        Kind m_kind;
        std::optional<QUrl> m_archive;
    };

    // The section of the last selection, read at the next start.
    static inline const QString selectedSectionKey = QStringLiteral("main.selectedSection");

    // Reads the saved section and the menu-bar extra setting from `settings`.
    explicit AppModel(Settings& settings, QObject* parent = nullptr);
    ~AppModel() override;

    // The frame of each section's row in the sidebar, in the coordinates of the window that shows
    // it; the sidebar keeps it up to date.
    QHash<VaultSection, QRect>& sidebarRowFrames() { return m_sidebarRowFrames; }

    // The window the vault is shown in; none until the root view is first shown, and none again
    // once that window is gone.
    QWidget* mainWindow() const { return m_mainWindow; }
    void setMainWindow(QWidget* window) { m_mainWindow = window; }

    const SidebarSelection& selection() const { return m_selection; }
    // Saves the section on every call; notifies only when the selection changes.
    void setSelection(const SidebarSelection& selection);

    // The one sheet over the main window; none when no sheet is open.
    const std::optional<Sheet>& sheet() const { return m_sheet; }
    void setSheet(const std::optional<Sheet>& sheet);

    bool showsMenuBarExtra() const { return m_showsMenuBarExtra; }
    // Writes the setting on every call; notifies only when the value changes.
    void setShowsMenuBarExtra(bool shows);

    // Writes the section of the current selection under `selectedSectionKey`.
    void persistSelection();

signals:
    void selectionChanged();
    void sheetChanged();
    void showsMenuBarExtraChanged();
    // Something asks for the settings window (the tray popup, Quick Access); the application opens it.
    void settingsRequested();

private:
    Settings& m_settings;
    QHash<VaultSection, QRect> m_sidebarRowFrames;
    QPointer<QWidget> m_mainWindow;
    SidebarSelection m_selection;
    std::optional<Sheet> m_sheet;
    bool m_showsMenuBarExtra = true;
};
