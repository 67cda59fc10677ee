#pragma once

#include "app/layout/SectionRowsModel.h"
#include "features/passwords/PasswordsViewModel.h"
#include "vault/records/PassItem.h"

#include <vector>

// The rows of the passwords list: for each section a header (when it has a title) and, unless the
// section is folded, its logins. Texts come through the screen's model, so each sealed field is
// opened once. A row can be dragged to another place in its own section only.
class PasswordListModel : public ReorderableRowsModel<PassItem>
{
    Q_OBJECT
public:
    enum Role
    {
        isHeaderRole = Qt::UserRole + 1,
        // Logins: the service as typed (for the icon), the line under it, the creation date
        // (QDateTime), whether a two-factor account is stored, the login's id.
        rawServiceRole,
        subtitleRole,
        dateRole,
        hasTOTPRole,
        itemIDRole,
        // Headers: the number of logins listed in the section, whether it is folded.
        countRole,
        isCollapsedRole,
        sectionIDRole,
    };

    static inline const QString rowMimeType = QStringLiteral("application/x-moravelle-password-row");

    explicit PasswordListModel(PasswordsViewModel& viewModel, QObject* parent = nullptr);

    void setSections(std::vector<PasswordsViewModel::Section> sections);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // A drag ended inside one section: these are its logins in their new sequence.
    void reorderRequested(const PasswordsViewModel::Items& items);

protected:
    void reorder(const Items& items) override { emit reorderRequested(items); }

private:
    PasswordsViewModel& m_viewModel;
};
