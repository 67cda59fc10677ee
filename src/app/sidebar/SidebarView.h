#pragma once

#include "app/sidebar/SidebarViewModel.h"

#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>

class AppModel;
class BackupNudge;

class QLineEdit;
class QMenu;

class ModelContext;

// The list of the sidebar: drops of record ids onto group rows and "Other", and group rows dragged
// into a new order.
class SidebarList : public QListWidget
{
    Q_OBJECT
public:
    // What a row is; kept in `kindRole`.
    enum RowKind
    {
        header,
        sectionRow,
        groupRow,
        otherRow,
        trashRow,
    };
    static constexpr int kindRole = Qt::UserRole + 1;
    static constexpr int sectionRole = Qt::UserRole + 2;
    static constexpr int groupIDRole = Qt::UserRole + 3;
    static constexpr int countRole = Qt::UserRole + 4;
    // The position of a group row among the group rows.
    static constexpr int groupIndexRole = Qt::UserRole + 5;
    static inline const QString groupRowsMimeType = QStringLiteral("application/x-moravelle-group-rows");

    using QListWidget::QListWidget;

    // Texts dropped onto a group row (its id) or "Other" (none); the answer takes or refuses the drop.
    std::function<bool(const QStringList&, const std::optional<QString>&)> onDropTexts;
    // Group rows at these positions dropped into the gap at this position.
    std::function<void(const QList<int>&, int)> onMoveGroups;
    std::function<void()> onGeometryChanged;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool accepts(const QDropEvent* event) const;
    // The gap a group row would drop into, or -1 outside the group rows.
    int gapAt(const QPoint& position) const;
};

// The sidebar column: the six sections with their counts, the groups, "Other" and "Recently
// Deleted" of the chosen section, the backup reminder, and the prompts and alerts of group editing.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 200;
    static constexpr int idealWidth = 232;
    static constexpr int maximumWidth = 300;

    // Whether the last backup is missing, due or current.
    enum class BackupState
    {
        never,
        due,
        current,
    };

    SidebarView(AppModel& app, AudioLibrary& audio, ModelContext& context, QWidget* parent = nullptr);

    SidebarViewModel& viewModel() { return m_viewModel; }
    SidebarList* list() const { return m_list; }
    // The row of a section, a group, "Other" or "Recently Deleted" of the chosen section; null when
    // not shown.
    QListWidgetItem* sectionItem(VaultSection section) const;
    QListWidgetItem* groupItem(const QString& groupID) const;
    QListWidgetItem* otherItem() const;
    QListWidgetItem* trashItem() const;
    // Headers shown, in order ("Vault", the group title, "Library").
    QStringList headers() const;
    // The menu of a group row (the caller owns it).
    QMenu* makeGroupMenu(QListWidgetItem* item);
    // The naming prompt and the error alert while they are open.
    QDialog* promptDialog() const { return m_promptDialog; }
    QMessageBox* errorAlert() const { return m_errorAlert; }
    BackupNudge* backupNudge() const { return m_nudge; }
    // Where the backup state comes from; `never` until set.
    void setBackupState(std::function<BackupState()> state);
    // Reads the backup state again: it changes with the record, the reminder choice and the time.
    void updateBackupState();

    // Reads everything again.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void showSelection();
    void reportRowFrames();
    void syncPrompt();
    void syncError();
    void applyColours();
    QListWidgetItem* addRow(SidebarList::RowKind kind, const QString& text, const QString& symbol, int count);
    void addGroupHeader(VaultSection section);

    AppModel& m_app;
    AudioLibrary& m_audio;
    ModelContext& m_context;
    SidebarViewModel m_viewModel;
    SidebarList* m_list;
    QWidget* m_footer;
    BackupNudge* m_nudge;
    QList<GroupReference> m_groups;
    std::function<BackupState()> m_backupState;
    QPointer<QDialog> m_promptDialog;
    QPointer<QMessageBox> m_errorAlert;
    VaultSection m_shownSection = VaultSection::passwords;
    bool m_rebuilding = false;
    bool m_rebuildPending = false;
    // As of the last rebuild: every change to the records rebuilds.
    bool m_holdsRecords = false;
};
