#pragma once

#include <QAbstractButton>

// The reminder to back up the vault: a tinted card with a symbol, a title, a line saying why and a
// chevron. A click runs what the owner connected to `clicked`.
class BackupNudge : public QAbstractButton
{
    Q_OBJECT
public:
    // `hasBackup`: whether any backup was ever recorded; picks "No backup yet" or "overdue".
    explicit BackupNudge(bool hasBackup, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setHasBackup(bool hasBackup);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hasBackup;
};
