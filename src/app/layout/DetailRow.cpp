#include "app/layout/DetailRow.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

DetailRow::DetailRow(const QString& label, QWidget* value, const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_value(value)
    , m_actions(actions)
{
    m_label->setFont(systemFont(labelPixelSize));
    m_label->setFixedWidth(labelWidth);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_label->setTextFormat(Qt::PlainText);

    // The frame takes all the width between the label and the actions and holds the value at its
    // leading edge: a value that grows fills it, one of fixed size keeps its size.
    auto* frame = new QWidget(this);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    // Set on the frame, so that a value with a font of its own keeps what it set.
    frame->setFont(systemFont(valuePixelSize));
    frameLayout->addWidget(m_value, 1);
    frameLayout->addStretch(0);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalMargin, verticalMargin, horizontalMargin, verticalMargin);
    layout->setSpacing(spacing);
    layout->addWidget(m_label);
    layout->addWidget(frame, 1);
    for (QWidget* action : m_actions) {
        if (auto* button = qobject_cast<QPushButton*>(action))
            button->setFlat(true);
        else if (auto* tool = qobject_cast<QToolButton*>(action))
            tool->setAutoRaise(true);
        layout->addWidget(action);
    }
    setMinimumHeight(minimumContentHeight + 2 * verticalMargin);

    connect(&Appearance::shared(), &Appearance::changed, this, &DetailRow::applyColours);
    applyColours();
}

void DetailRow::applyColours()
{
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
}
