#pragma once

#include "app/kit/GlassSurface.h"
#include "common/Timestamp.h"

#include <QDateTime>
#include <QLocale>
#include <functional>
#include <optional>

class BrandCapsuleButton;
class QLabel;

// The banner on top of the detail of a record in Recently Deleted: when the record goes for good,
// and "Restore" and "Delete Permanently", which call the caller's functions at once (a caller that
// wants a confirmation asks inside its own). One banner serves a detail as its record changes.
class TrashedItemBanner : public GlassSurface
{
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 14;
    static constexpr int titlePixelSize = 13;
    static constexpr int purgePixelSize = 11;

    TrashedItemBanner(std::optional<Timestamp> deletedAt, std::function<void()> restore,
                      std::function<void()> deletePermanently, QWidget* parent = nullptr);

    std::optional<Timestamp> deletedAt() const { return m_deletedAt; }
    // Without a date the purge line is left out.
    void setDeletedAt(std::optional<Timestamp> deletedAt);

    // When a record deleted at `deletedAt` is purged: the same local time 30 calendar days later,
    // so a change to or from summer time in between does not move it to another day. `deletedAt`
    // itself if the calendar has no such date.
    static QDateTime purgeDate(Timestamp deletedAt);
    // "Deleted permanently on " and the purge date.
    static QString purgeText(Timestamp deletedAt, const QLocale& locale = QLocale());

    QLabel* titleLabel() const { return m_title; }
    QLabel* purgeLabel() const { return m_purge; }
    BrandCapsuleButton* restoreButton() const { return m_restore; }
    BrandCapsuleButton* deleteButton() const { return m_delete; }

private:
    void applyColours();

    std::optional<Timestamp> m_deletedAt;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_purge;
    BrandCapsuleButton* m_restore;
    BrandCapsuleButton* m_delete;
};
