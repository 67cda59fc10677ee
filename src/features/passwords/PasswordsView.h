#pragma once

#include "app/commands/VaultActions.h"
#include "app/layout/CoalescedReload.h"
#include "app/shell/ScreenRegistry.h"
#include "features/passwords/PasswordEditorSheet.h"
#include "features/passwords/PasswordsViewModel.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>

class AppServices;
class ContentUnavailableView;
class ListColumn;
class ModelContext;
class PasswordDetailView;
class PasswordListModel;
class QAction;
class QLabel;
class QListView;
class QStackedWidget;
class QToolBar;
class ScreenToolbar;
class TrashHeader;
class NoSelectionView;

// The passwords section of the main window: the list of logins for the sidebar's choice, beside the
// selected login's detail; the search field and buttons in the window's toolbar; the editor sheet;
// and the commands on a login (toolbar, context menu, Copy and Delete keys, the menu commands).
class PasswordsView : public QWidget
{
    Q_OBJECT
public:
    PasswordsView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent = nullptr);
    ~PasswordsView() override;

    // The maker the main window uses for the passwords section.
    static SectionScreen make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent);

    void setSelection(const SidebarSelection& selection);
    const SidebarSelection& selection() const { return m_selection; }
    PasswordsViewModel& viewModel() { return m_viewModel; }
    PasswordListModel& listModel() { return *m_listModel; }
    QListView* list() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    TrashHeader* trashHeader() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // The empty state over the list, or null while the list has rows.
    ContentUnavailableView* emptyState() const;
    QWidget* detail() const;
    QMessageBox* alert() const { return m_alert; }
    PasswordEditorSheet* editorSheet() const;
    QList<QAction*> toolbarActions() const;

    // The selected login, looked up among all logins (a hidden or deleted one too); null for none.
    std::shared_ptr<PassItem> selectedItem() const;
    VaultActions vaultActions(const std::shared_ptr<PassItem>& item);
    // "Password" or "Username" of the login, copied with its label and a toast.
    void copyField(const std::shared_ptr<PassItem>& item, const QString& word);
    void copyCode(const TOTPAccount& account, const QString& displayName);
    // Delete key: a live login goes to Recently Deleted; one already there stays.
    void trashSelectedItem();
    void setGroup(const std::shared_ptr<PassItem>& item, const std::shared_ptr<PassGroup>& group);
    // After a drag in one section; nothing in Recently Deleted or while anything is typed in search.
    void reorder(const PasswordsViewModel::Items& items);
    void emptyTrash();
    // The context menu of a row's login.
    QMenu* contextMenu(const std::shared_ptr<PassItem>& item, QWidget* parent);

    // Rebuilds the list from the store now (it follows saves by itself, a moment later).
    void reload();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A save or rollback fetches the logins again; a new search text or fold only re-sorts the
    // ones held, since every change to them comes through the context's signals.
    // The list, titles and empty state from the logins held.
    void rebuildList();
    void syncSelectionToList();
    void updateDetail();
    void updateActions();
    void showAlert();
    void openEditorSheet();
    void applyColours();

    AppServices& m_services;
    ModelContext& m_context;
    QPointer<QToolBar> m_toolBar;
    SidebarSelection m_selection;
    PasswordsViewModel m_viewModel;
    PasswordsViewModel::Items m_items;
    PasswordsViewModel::Groups m_groups;
    CoalescedReload m_reload { this, [this] { reload(); }, [this] { rebuildList(); } };

    PasswordListModel* m_listModel = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    ListColumn* m_column = nullptr;
    QListView* m_list = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    NoSelectionView* m_noSelection = nullptr;
    PasswordDetailView* m_detail = nullptr;
    // Lives in the window's toolbar while the screen is shown; the toolbar may take it along when
    // the window goes first.
    QPointer<QLineEdit> m_search;
    std::unique_ptr<ScreenToolbar> m_screenToolbar;
    QAction* m_editAction = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_newAction = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<PasswordEditorSheet> m_editorSheet;
};
