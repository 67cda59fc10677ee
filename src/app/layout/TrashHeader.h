#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QMessageBox;
class QPushButton;

// The first row of a "Recently Deleted" list: the purge notice and "Empty", which asks first. Only
// "Delete Permanently" in that confirmation calls `emptyTrash`, the caller's, which decides what
// goes and saves; the header deletes nothing itself.
class TrashHeader : public QWidget
{
    Q_OBJECT
public:
    // Fixed: Recently Deleted keeps records this long, it is no setting.
    static constexpr int retentionDays = 30;
    static constexpr int noticePixelSize = 11;
    static constexpr int emptyButtonPadding = 10;

    TrashHeader(bool isEmpty, std::function<void()> emptyTrash, QWidget* parent = nullptr);

    bool isEmpty() const { return m_isEmpty; }
    // "Empty" is disabled while there is nothing to delete.
    void setEmpty(bool isEmpty);

    // True from "Empty" until either button of the confirmation closes it.
    bool isConfirming() const { return m_confirmation != nullptr; }
    // The open confirmation, none otherwise.
    QMessageBox* confirmation() const { return m_confirmation; }

    QLabel* notice() const { return m_notice; }
    QPushButton* emptyButton() const { return m_emptyButton; }

    // What "Empty" does: opens the confirmation, window-modal, without blocking.
    void confirmEmptying();

private:
    void applyColours();

    bool m_isEmpty;
    std::function<void()> m_emptyTrash;
    QLabel* m_notice;
    QPushButton* m_emptyButton;
    QPointer<QMessageBox> m_confirmation;
};
