#include "app/layout/TrashedItemBanner.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/TrashHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int bannerSymbolPixelSize = 13;

struct FormatToken
{
    QString text;
    bool isField; // a run of one pattern letter, such as "dddd" or "MMM"; otherwise literal text
};

// Splits a QLocale date format into its fields and the literal text between them.
QList<FormatToken> formatTokens(const QString& format)
{
    QList<FormatToken> tokens;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        if (c == u'\'') {
            // Quoted text up to the closing quote; a doubled quote stands for one.
            while (end < format.size()) {
                if (format[end] == u'\'' && (end + 1 >= format.size() || format[end + 1] != u'\'')) {
                    ++end;
                    break;
                }
                end += format[end] == u'\'' ? 2 : 1;
            }
            tokens.append({ format.mid(i, end - i), false });
        } else if (c.isLetter() && c.unicode() < 128) {
            while (end < format.size() && format[end] == c)
                ++end;
            tokens.append({ format.mid(i, end - i), true });
        } else {
            while (end < format.size() && format[end] != u'\''
                   && !(format[end].isLetter() && format[end].unicode() < 128))
                ++end;
            tokens.append({ format.mid(i, end - i), false });
        }
        i = end;
    }
    return tokens;
}

// Text that only separates fields (", " or " "), which goes with a field that is left out.
bool isSeparator(const FormatToken& token)
{
    if (token.isField || token.text.startsWith(u'\''))
        return false;
    for (const QChar c : token.text) {
        if (!c.isSpace() && c != u',' && c != u'\u060C')
            return false;
    }
    return true;
}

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
    m_purge->setText(deletedAt ? purgeText(*deletedAt) : QString());
    m_purge->setVisible(deletedAt.has_value());
}

QDateTime TrashedItemBanner::purgeDate(Timestamp deletedAt)
{
    // Days of the local calendar, not 30 × 24 hours.
    const QDateTime deleted = deletedAt.toDateTime().toLocalTime();
    const QDateTime purge = deleted.addDays(TrashHeader::retentionDays);
    return purge.isValid() ? purge : deleted;
}

QString TrashedItemBanner::abbreviatedDateFormat(const QLocale& locale)
{
    QList<FormatToken> tokens = formatTokens(locale.dateFormat(QLocale::LongFormat));
    for (qsizetype i = 0; i < tokens.size();) {
        FormatToken& token = tokens[i];
        const bool isWeekday = token.isField && token.text.front() == u'd' && token.text.size() >= 3;
        if (!isWeekday) {
            if (token.isField && token.text.front() == u'M' && token.text.size() == 4)
                token.text = QStringLiteral("MMM");
            else if (token.isField && token.text.front() == u'y' && token.text.size() == 2)
                token.text = QStringLiteral("yyyy");
            ++i;
            continue;
        }
        // The weekday goes with the separator after it, or before it when it comes last.
        tokens.removeAt(i);
        if (i < tokens.size() && isSeparator(tokens[i]))
            tokens.removeAt(i);
        else if (i > 0 && isSeparator(tokens[i - 1]))
            tokens.removeAt(--i);
    }
    QString format;
    for (const FormatToken& token : tokens)
        format += token.text;
    format = format.trimmed();
    return format.isEmpty() ? locale.dateFormat(QLocale::ShortFormat) : format;
}

QString TrashedItemBanner::abbreviatedDate(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, abbreviatedDateFormat(locale));
}

QString TrashedItemBanner::purgeText(Timestamp deletedAt, const QLocale& locale)
{
    return tr("Deleted permanently on %1").arg(abbreviatedDate(purgeDate(deletedAt).date(), locale));
}

void TrashedItemBanner::applyColours()
{
    const QColor secondary = Palette::secondary();
    m_symbol->setPixmap(
        Symbols::pixmap(QStringLiteral("trash"), bannerSymbolPixelSize, secondary, devicePixelRatioF()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::primary().name(QColor::HexArgb)));
    m_purge->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name(QColor::HexArgb)));
}
