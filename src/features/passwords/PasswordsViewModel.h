#pragma once

#include "app/layout/listscreen/StoreListModel.h"
#include "app/sidebar/SidebarSelection.h"
#include "credentials/services/ServiceNameMatcher.h"
#include "credentials/totp/TOTPAccount.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class PasswordEditorViewModel;

// The state of the passwords screen and its detail: beside a list screen's, the open editor and
// two-factor setup. It turns the stored logins and groups into the list's sections and their
// display texts, and makes the screen's changes: those of every list screen, and two-factor
// accounts. Sections (and moves) show the highest order first. Main thread only.
class PasswordsViewModel : public StoreListModel<PassItem, PassGroup>
{
    Q_OBJECT
public:
    // Its id is a group's identifier text, or "ungrouped", "group" or "trash"; the last two have
    // no title.
    using Section = ListSection<PassItem>;

    explicit PasswordsViewModel(QObject* parent = nullptr);
    ~PasswordsViewModel() override;

    const std::shared_ptr<PasswordEditorViewModel>& editorItem() const { return m_editorItem; }
    const std::shared_ptr<PassItem>& totpSetupItem() const { return m_totpSetupItem; }

    // Each announces its change only when the value differs.
    void setEditorItem(std::shared_ptr<PasswordEditorViewModel> editor);
    void setTOTPSetupItem(std::shared_ptr<PassItem> item);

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

    void openNewEditor();
    void openEditor(const std::shared_ptr<PassItem>& item);

    // Attaches, replaces (an account) or removes (none) the login's two-factor account.
    void setTOTP(const std::optional<TOTPAccount>& account, PassItem& item, ModelContext& context);

signals:
    void editorItemChanged();
    void totpSetupItemChanged();

protected:
    void addSearchedTexts(const PassItem& item, std::vector<QByteArray>& sealed) const override;

private:
    bool matches(const PassItem& item, const QString& query);
    const ServiceNameMatcher::Prepared& catalogue();

    std::shared_ptr<PasswordEditorViewModel> m_editorItem;
    std::shared_ptr<PassItem> m_totpSetupItem;
    std::unique_ptr<ServiceNameMatcher::Prepared> m_catalogue;
};
