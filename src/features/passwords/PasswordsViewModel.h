#pragma once

#include "app/layout/listscreen/StoreListModel.h"
#include "app/sidebar/SidebarSelection.h"
#include "credentials/services/ServiceNameMatcher.h"
#include "credentials/totp/TOTPAccount.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"

#include <QHash>
#include <QString>
#include <QUuid>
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

    // The same sections for a list read in slices, made a part at a time while its logins are
    // fresh in memory: going over 100,000 logins again once all are read costs tens of
    // milliseconds, mostly in fetching them from memory. The end only moves them into place.
    class SectionsInParts
    {
    public:
        // For the selection and the search text as they stand now.
        SectionsInParts(PasswordsViewModel& model, SidebarSelection selection);
        // Stored logins, newest row first, each part older than the parts before it.
        void addStored(const Items& logins);
        // What sections() gives over every stored login added, in fetch order, then `inserted`.
        std::vector<Section> finish(const Items& inserted, const Groups& groups);
        // While the search text is the one the parts were filtered by.
        bool isCurrent() const { return m_model.searchText() == m_search; }

    private:
        struct Entry
        {
            qint64 order;
            Timestamp deletedAt;
            // Fetch order: stored rows count down from -1 (newest first), unsaved ones up from 1.
            qint64 position;
            std::shared_ptr<PassItem> item;
        };
        using Part = std::vector<Entry>;
        // Parts in list order, kept apart: one large vector grown part by part would be copied
        // whole each time it grows.
        using Run = std::vector<Part>;

        void add(const Items& logins, bool stored);
        bool before(const Entry& a, const Entry& b) const;
        void merge(Run& into, Part part) const;

        PasswordsViewModel& m_model;
        SidebarSelection m_selection;
        QString m_search;
        qint64 m_stored = 0;
        qint64 m_inserted = 0;
        // Each in list order: by group while the whole vault is listed; otherwise all in `m_ungrouped`.
        QHash<QUuid, Run> m_grouped;
        Run m_ungrouped;
    };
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
