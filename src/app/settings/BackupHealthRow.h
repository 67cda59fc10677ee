#pragma once

#include "common/Timestamp.h"
#include "services/backup/BackupHealth.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

// One row that tells whether the last saved backup is current, due or missing: a status symbol, a
// title with the date relative to now and a detail line with the backup's item count. Painted as
// one piece, so that assistive technology reads it as one element. It keeps no clock of its own:
// whoever shows it calls `refresh` when the time or the record moves on.
class BackupHealthRow : public QWidget
{
    Q_OBJECT
public:
    explicit BackupHealthRow(QWidget* parent = nullptr);

    // The record shown; none shows "never".
    void setHealth(BackupHealth* health);
    // Reads the status again at the current time.
    void refresh();

    QString title() const { return m_title; }
    QString detail() const { return m_detail; }
    QString symbolName() const;
    QColor symbolColour() const;

    static QString title(const BackupHealth::Status& status, Timestamp now);
    static QString detail(const BackupHealth::Status& status, qint64 itemCount);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The texts' rectangles in a row of `width`.
    QRect titleRect(int width) const;
    QRect detailRect(int width) const;

    QPointer<BackupHealth> m_health;
    BackupHealth::Status m_status;
    QString m_title;
    QString m_detail;
};
