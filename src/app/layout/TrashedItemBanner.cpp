/*
 * Lays out a symbol, two lines of text and two buttons in a row, and words the date on which a
 * record is purged. The buttons call the functions given to the constructor, while setDeletedAt()
 * can change the date later without rebuilding anything. Colours go through applyColours(), run
 * once at the end of construction and again at each appearance change.
 */
#include "app/layout/TrashedItemBanner.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/TrashHeader.h"
#include "common/DateStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int bannerSymbolPixelSize = 13;

} // namespace

TrashedItemBanner::TrashedItemBanner(std::optional<Timestamp> deletedAt, std::function<void()> restore,
                                     std::function<void()> deletePermanently, QWidget* parent)
    : GlassSurface(cornerRadius, parent)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(tr("In Recently Deleted"), this))
    , m_purge(new QLabel(this))
    , m_restore(new BrandCapsuleButton(tr("Restore"), true, this))
    , m_delete(new BrandCapsuleButton(tr("Delete Permanently"), false, this))
{
    m_title->setFont(systemFont(titlePixelSize, QFont::DemiBold));
    m_purge->setFont(systemFont(purgePixelSize));
    // Both texts wrap rather than push the buttons out of a narrow detail.
    for (QLabel* label : { m_title, m_purge }) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    // Calling an empty std::function throws, so a button without a function is left unconnected
    // and its click does nothing.
    if (restore)
        connect(m_restore, &QAbstractButton::clicked, this, [restore = std::move(restore)] { restore(); });
    if (deletePermanently)
        connect(m_delete, &QAbstractButton::clicked, this,
                [deletePermanently = std::move(deletePermanently)] { deletePermanently(); });

    auto* texts = new QWidget(this);
    auto* textsLayout = new QVBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->setSpacing(2);
    textsLayout->addWidget(m_title);
    textsLayout->addWidget(m_purge);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(m_symbol);
    // The texts take the room up to the buttons, which stands in for the spacer between them:
    // they wrap only when the banner is too narrow for their lines.
    layout->addWidget(texts, 1, Qt::AlignVCenter);
    layout->addWidget(m_restore);
    layout->addWidget(m_delete);

    setDeletedAt(deletedAt);
    connect(&Appearance::shared(), &Appearance::changed, this, &TrashedItemBanner::applyColours);
    applyColours();
}

void TrashedItemBanner::setDeletedAt(std::optional<Timestamp> deletedAt)
{
    m_deletedAt = deletedAt;
    // The text is emptied together with hiding the label. A hidden label takes no room in the
    // layout, so the title then stands centred alone.
    m_purge->setText(deletedAt ? purgeText(*deletedAt) : QString());
    m_purge->setVisible(deletedAt.has_value());
}

QDateTime TrashedItemBanner::purgeDate(Timestamp deletedAt)
{
    // Days of the local calendar, not 30 × 24 hours.
    const QDateTime deleted = deletedAt.toDateTime().toLocalTime();
    // A record deleted on 10 March at 09:00 goes on 9 April at 09:00: March has 31 days, and 10 +
    // 30 - 31 = 9.
    const QDateTime purge = deleted.addDays(TrashHeader::retentionDays);
    return purge.isValid() ? purge : deleted;
}

QString TrashedItemBanner::purgeText(Timestamp deletedAt, const QLocale& locale)
{
    return tr("Deleted permanently on %1").arg(DateStyle::abbreviated(purgeDate(deletedAt).date(), locale));
}

void TrashedItemBanner::applyColours()
{
    // The symbol's colour is painted into its pixmap, so an appearance change needs a new pixmap,
    // drawn at the device's pixel ratio to stay sharp. The labels only need new style sheets.
    const QColor secondary = Palette::secondary();
    m_symbol->setPixmap(
        Symbols::pixmap(QStringLiteral("trash"), bannerSymbolPixelSize, secondary, devicePixelRatioF()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::primary().name(QColor::HexArgb)));
    m_purge->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name(QColor::HexArgb)));
}
