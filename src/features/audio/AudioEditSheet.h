#pragma once

#include "vault/files/AudioGroup.h"
#include "vault/files/AudioItem.h"

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

class BoundedLineEdit;
class QComboBox;
class QPushButton;

// "Edit Recording": a new title and group for one recording or audio file. It edits its own copy
// and reports both on Save, then closes as accepted; the screen writes them to the library and
// tells the user when that fails, as it tells of a title pasted too long for the field. Cancel and
// Escape close it as rejected, reporting nothing. Open it window-modal with open().
class AudioEditSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    AudioEditSheet(const AudioItem& item, std::vector<AudioGroup> groups, QWidget* parent = nullptr);

    const QString& itemID() const { return m_itemID; }
    // The title as typed.
    QString title() const;
    // Absent for "Other".
    std::optional<QString> groupID() const { return m_groupID; }

    // The library's groups as they change while the sheet is open; the chosen one stays chosen.
    void setGroups(std::vector<AudioGroup> groups);

    // Spaces and tabs at either end; line breaks stay.
    static QString trimmedTitle(const QString& title);
    // False while the title is empty once trimmed; Save and Return are then disabled.
    bool canSave() const;
    // Reports the trimmed title and the group and closes the sheet; does nothing while !canSave().
    void save();

signals:
    void saveRequested(const QString& itemID, const QString& title, const std::optional<QString>& groupID);
    void pasteRefused(qsizetype limit);

private:
    void refreshGroupPicker();
    void refreshSave();

    QString m_itemID;
    std::vector<AudioGroup> m_groups;
    std::optional<QString> m_groupID;
    BoundedLineEdit* m_title = nullptr;
    QComboBox* m_group = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};
