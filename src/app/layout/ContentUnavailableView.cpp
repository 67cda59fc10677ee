#include "app/layout/ContentUnavailableView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>

ContentUnavailableView::ContentUnavailableView(const QString& title, const QString& systemImage,
                                               const std::optional<QString>& description, QWidget* parent)
    : QWidget(parent)
    , m_titleText(title)
    , m_systemImage(systemImage)
    , m_description(description)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_descriptionLabel(new QLabel(this))
{
    m_symbol->setAlignment(Qt::AlignCenter);

    m_title->setFont(systemFont(titlePixelSize, QFont::Bold));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    m_title->installEventFilter(this);

    m_descriptionLabel->setFont(systemFont(descriptionPixelSize));
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setAlignment(Qt::AlignHCenter);
    m_descriptionLabel->setWordWrap(true);

    // The texts wrap within a column of moderate width.
    auto* column = new QWidget(this);
    column->setMaximumWidth(textMaximumWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(m_symbol);
    columnLayout->addSpacing(12);
    columnLayout->addWidget(m_title);
    columnLayout->addSpacing(6);
    columnLayout->addWidget(m_descriptionLabel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    // Without an alignment the column takes the pane's width up to its maximum, centred.
    layout->addWidget(column);
    layout->addStretch(1);

    setDescription(description);
    connect(&Appearance::shared(), &Appearance::changed, this, &ContentUnavailableView::applyColours);
    applyColours();
}

QString ContentUnavailableView::noResultsTitle(const QString& searchText)
{
    constexpr qsizetype quoted = 60;
    if (searchText.size() <= quoted)
        return tr("No Results for \u201C%1\u201D").arg(searchText);
    const qsizetype cut = searchText[quoted - 1].isHighSurrogate() ? quoted - 1 : quoted;
    return tr("No Results for \u201C%1\u2026\u201D").arg(searchText.left(cut));
}

void ContentUnavailableView::setTitle(const QString& title)
{
    m_titleText = title;
    fitTitle();
}

void ContentUnavailableView::fitTitle()
{
    // Before it is laid out its width means nothing: fitted again once it is.
    m_title->setText(m_title->isVisible() ? fittedWords(m_titleText, m_title->font(), m_title->width())
                                          : m_titleText);
}

bool ContentUnavailableView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitTitle();
    return QWidget::eventFilter(watched, event);
}

QString ContentUnavailableView::fittedWords(const QString& text, const QFont& font, int width)
{
    const QFontMetricsF metrics(font);
    QStringList words = text.split(u' ');
    for (QString& word : words) {
        if (metrics.horizontalAdvance(word) <= width)
            continue;
        // A closing quotation mark or the like stays, after the ellipsis.
        const QString closing = word.size() > 1 && word.back().isPunct() ? QString(word.back()) : QString();
        const QString body = word.chopped(closing.size());
        word = metrics.elidedText(body, Qt::ElideRight, std::max<qreal>(width - metrics.horizontalAdvance(closing), 0))
            + closing;
    }
    return words.join(u' ');
}

void ContentUnavailableView::setSystemImage(const QString& systemImage)
{
    m_systemImage = systemImage;
    applyColours();
}

void ContentUnavailableView::setDescription(const std::optional<QString>& description)
{
    m_description = description;
    m_descriptionLabel->setText(description.value_or(QString()));
    m_descriptionLabel->setVisible(description.has_value());
}

void ContentUnavailableView::applyColours()
{
    const QColor secondary = Palette::secondary();
    m_symbol->setPixmap(Symbols::pixmap(m_systemImage, symbolPixelSize, secondary, devicePixelRatioF()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::primary().name(QColor::HexArgb)));
    m_descriptionLabel->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name(QColor::HexArgb)));
}
