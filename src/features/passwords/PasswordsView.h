#pragma once

#include "app/layout/listscreen/StoreListScreen.h"
#include "app/shell/clipboard/FieldCopy.h"
#include "features/passwords/PasswordEditorSheet.h"
#include "features/passwords/PasswordListModel.h"
#include "features/passwords/PasswordsViewModel.h"

#include <QPointer>
#include <memory>

class PasswordDetailView;
class QAction;

// The passwords section of the main window: the list of logins for the sidebar's choice, beside the
// selected login's detail; the search field and buttons in the window's toolbar; the editor sheet;
// and the commands on a login (toolbar, context menu, Copy and Delete keys, the menu commands).
class PasswordsView : public StoreListScreen<PasswordsViewModel, PasswordListModel>
{
    Q_OBJECT
public:
    PasswordsView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent = nullptr);
    ~PasswordsView() override;

    // The maker the main window uses for the passwords section.
    static SectionScreen make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent);

    PasswordEditorSheet* editorSheet() const;

    // The field of the login, copied with its label and a toast.
    void copyField(const std::shared_ptr<PassItem>& item, FieldCopy::Field field);
    void copyCode(const TOTPAccount& account, const QString& displayName);
    void newItem() override;

protected:
    void addRowEntries(QMenu* menu, const std::shared_ptr<PassItem>& item) override;
    void addVaultActions(VaultActions& actions, const std::shared_ptr<PassItem>& item) override;
    QString countText(int count) override;
    void updateDetail() override;

private:
    void openEditorSheet();
    void applyColours();

    PasswordDetailView* m_detail = nullptr;
    QAction* m_editAction = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_newAction = nullptr;
    QPointer<PasswordEditorSheet> m_editorSheet;
};
