#include "app/layout/text/ClippedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>

ClippedLabel::ClippedLabel(int lineLimit, QWidget* parent)
    : QLabel(parent)
    , m_lineLimit(std::max(lineLimit, 1))
{
    // Shown as typed, never read as markup; broken into lines here, as a wrapping label has no
    // line limit.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
}

void ClippedLabel::setFullText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    relayout();
}

void ClippedLabel::relayout()
{
    // Until it is shown its width means nothing yet: it is laid out again then.
    bool cut = false;
    setText(clippedText(m_text, font(), isVisible() ? width() : QWIDGETSIZE_MAX, m_lineLimit, &cut));
    m_cut = cut;
    setToolTip(cut ? m_text : QString());
}

void ClippedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void ClippedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    relayout();
}

void ClippedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

QString ClippedLabel::clippedText(const QString& text, const QFont& font, int width, int lines, bool* cut)
{
    width = std::max(width, 1);
    lines = std::max(lines, 1);
    if (cut)
        *cut = false;
    // Every character that shows takes a pixel at least: the lines hold no more than this.
    const qsizetype room = qsizetype(lines) * width + 1;
    QString laidOut = text.size() > room ? text.left(text[room - 1].isHighSurrogate() ? room - 1 : room) : text;
    const bool shortened = laidOut.size() < text.size();
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const auto lineText = [&](qsizetype start, qsizetype length) {
        QString part = laidOut.mid(start, length);
        part.replace(QChar::LineSeparator, u' ');
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        return part;
    };
    QStringList shown;
    bool clipped = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qsizetype end = line.textStart() + line.textLength();
        if (shown.size() == lines - 1 && (end < laidOut.size() || shortened)) {
            // The last line allowed takes all that is left, cut to fit.
            const QString rest = lineText(line.textStart(), laidOut.size() - line.textStart());
            QString last = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            // Characters of no width fit however many there are; what was left out still shows.
            if (shortened && last == rest)
                last += QChar(0x2026);
            shown << last;
            clipped = true;
            break;
        }
        shown << lineText(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (shortened && !clipped && !shown.isEmpty()) {
        shown.last() += QChar(0x2026);
        clipped = true;
    }
    if (cut)
        *cut = clipped;
    return shown.join(u'\n');
}
