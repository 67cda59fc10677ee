#pragma once

#include "app/layout/ListSections.h"
#include "app/sidebar/SidebarSelection.h"
#include "credentials/services/ServiceNameMatcher.h"
#include "credentials/totp/TOTPAccount.h"
#include "vault/records/DecryptedTextCache.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class PassGroup;
class PassItem;
class PasswordEditorViewModel;

// The state of the passwords screen and its detail: search text, selection, folded sections, the
// open editor and two-factor setup, the last error. It turns the stored logins and groups into the
// list's sections and their display texts, and makes the screen's changes: order, "Recently
// Deleted", two-factor accounts. The records are passed in on each call and never kept. Main
// thread only.
class PasswordsViewModel : public QObject
{
    Q_OBJECT
public:
    using Items = std::vector<std::shared_ptr<PassItem>>;
    using Groups = std::vector<std::shared_ptr<PassGroup>>;

    // Its id is a group's identifier text, or "ungrouped", "group" or "trash"; the last two have
    // no title.
    using Section = ListSection<PassItem>;

    explicit PasswordsViewModel(QObject* parent = nullptr);
    ~PasswordsViewModel() override;

    const QString& searchText() const { return m_searchText; }
    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    const QSet<QString>& collapsedSections() const { return m_collapsedSections; }
    const std::shared_ptr<PasswordEditorViewModel>& editorItem() const { return m_editorItem; }
    const std::shared_ptr<PassItem>& totpSetupItem() const { return m_totpSetupItem; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // Opened field texts of this screen; the screens may read through it too.
    DecryptedTextCache& textCache() { return m_textCache; }

    // Each announces its change only when the value differs.
    void setSearchText(const QString& text);
    void setSelectedID(const std::optional<QUuid>& id);
    void setEditorItem(std::shared_ptr<PasswordEditorViewModel> editor);
    void setTOTPSetupItem(std::shared_ptr<PassItem> item);
    void setErrorMessage(const std::optional<QString>& message);

    // The list as the screen shows it for the selection and the search text.
    std::vector<Section> sections(const Items& items, const Groups& groups, const SidebarSelection& selection);
    // The items of the selection that match the search text, in the order given.
    Items filteredItems(const Items& items, const SidebarSelection& selection);

    QString decryptedService(const PassItem& item);
    QString decryptedNickname(const PassItem& item);
    // The service as rows, titles and the detail show it.
    QString displayService(const PassItem& item);
    // The nickname, or else the username: the line under a row's service.
    QString rowSubtitle(const PassItem& item);
    // "Group · nickname", either alone, or empty.
    QString detailSubtitle(const PassItem& item);

    void toggleSection(const QString& sectionID);
    void openNewEditor();
    void openEditor(const std::shared_ptr<PassItem>& item);

    // After a drag within one section: `items` are that section's logins in their new sequence.
    // Every other login keeps its place in the whole list; the orders become 0 to n-1.
    void move(const Items& items, ModelContext& context);
    // Attaches, replaces (an account) or removes (none) the login's two-factor account.
    void setTOTP(const std::optional<TOTPAccount>& account, PassItem& item, ModelContext& context);
    void moveToTrash(const std::shared_ptr<PassItem>& item, ModelContext& context);
    void restore(const std::shared_ptr<PassItem>& item, ModelContext& context);
    void deletePermanently(const std::shared_ptr<PassItem>& item, ModelContext& context);
    // Removes the given logins that are in "Recently Deleted" from the context, without saving: the
    // screen saves.
    void emptyTrash(const Items& items, ModelContext& context);

signals:
    void searchTextChanged();
    void selectedIDChanged();
    void collapsedSectionsChanged();
    void editorItemChanged();
    void totpSetupItemChanged();
    void errorMessageChanged();

private:
    bool matches(const PassItem& item, const QString& query);
    const ServiceNameMatcher::Prepared& catalogue();
    // Saves; on failure rolls back and reports `prefix` and the error's description.
    bool save(ModelContext& context, const QString& prefix = {});
    void clearSelection(const QUuid& id);

    QString m_searchText;
    std::optional<QUuid> m_selectedID;
    QSet<QString> m_collapsedSections;
    std::shared_ptr<PasswordEditorViewModel> m_editorItem;
    std::shared_ptr<PassItem> m_totpSetupItem;
    std::optional<QString> m_errorMessage;
    DecryptedTextCache m_textCache;
    std::unique_ptr<ServiceNameMatcher::Prepared> m_catalogue;
};
