/*
 * Builds the recording panel and keeps its text, colours and button layout in step with the values
 * handed to it. Setters store a value and refresh what depends on it, while user edits and presses
 * leave as signals and, apart from the chosen group, change no stored state here. refreshState()
 * redraws what depends on the pause flag and calls fitButtons(), which also runs on each resize
 * because both the label and the width decide the layout. The pulse animation runs from the first
 * show on, and the dot reads its value back through dotOpacity() when it paints.
 */
#include "features/audio/RecordingCard.h"

#include "app/editing/BoundedLineEdit.h"
#include "app/editing/PasteLimit.h"
#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"
#include "features/audio/AudioGroupPicker.h"
#include "features/audio/WaveformView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace recordingcard {

constexpr int dotSize = 8;

// Holds no state of its own: each paint asks the card for opacity and colour, so whoever changes
// either must call update() on the dot. It is parented inside the card, which keeps the reference
// valid for as long as it paints.
class StatusDot : public QWidget
{
public:
    StatusDot(const RecordingCard& card, QWidget* parent)
        : QWidget(parent)
        , m_card(card)
    {
        setFixedSize(dotSize, dotSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setOpacity(m_card.dotOpacity());
        painter.setBrush(m_card.dotColor());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    const RecordingCard& m_card;
};

} // namespace recordingcard

RecordingCard::RecordingCard(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    // The surface's shadow takes part of the space around it.
    const QMargins around = outsideMargins();
    outer->setContentsMargins(around);
    auto* surface = new GlassSurface(14, this);
    outer->addWidget(surface);
    auto* stack = new QVBoxLayout(surface);
    stack->setContentsMargins(innerPadding, innerPadding, innerPadding, innerPadding);
    stack->setSpacing(10);

    auto* statusRow = new QHBoxLayout;
    m_dot = new recordingcard::StatusDot(*this, surface);
    m_dot->setObjectName(QStringLiteral("dot"));
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new QLabel(surface);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setFont(systemFont(12, QFont::DemiBold));
    statusRow->addWidget(m_status, 0, Qt::AlignVCenter);
    statusRow->addStretch();
    m_time = new QLabel(surface);
    m_time->setObjectName(QStringLiteral("time"));
    QFont timeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timeFont.setPixelSize(12);
    timeFont.setWeight(QFont::DemiBold);
    m_time->setFont(timeFont);
    statusRow->addWidget(m_time, 0, Qt::AlignVCenter);
    stack->addLayout(statusRow);

    m_levels = new WaveformView(surface);
    m_levels->setObjectName(QStringLiteral("levels"));
    // At progress 1 every bar counts as played, so the whole meter takes the active colour set
    // next.
    m_levels->setProgress(1);
    m_levels->setActiveColor(Palette::danger());
    m_levels->setFixedHeight(levelsHeight);
    stack->addWidget(m_levels);

    m_title = new BoundedLineEdit(PasteLimit::maxNameLength, surface);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(tr("Name"));
    // textEdited fires for the user's typing but not for setText(), so setTitle() is not echoed
    // back as an edit.
    connect(m_title, &QLineEdit::textEdited, this, &RecordingCard::titleEdited);
    connect(m_title, &BoundedLineEdit::pasteRefused, this, &RecordingCard::pasteRefused);
    stack->addWidget(m_title);

    auto* groupRow = new QHBoxLayout;
    auto* groupLabel = new QLabel(tr("Group"), surface);
    groupRow->addWidget(groupLabel);
    m_group = new QComboBox(surface);
    m_group->setObjectName(QStringLiteral("group"));
    groupLabel->setBuddy(m_group);
    // activated comes only from a user's choice, so refilling the picker or selecting an entry in
    // code emits nothing. An entry without data stands for no group and becomes an absent id.
    connect(m_group, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_group->itemData(index);
        m_groupID = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        emit groupIDChosen(m_groupID);
    });
    groupRow->addWidget(m_group);
    groupRow->addStretch();
    stack->addLayout(groupRow);

    m_buttons = new QHBoxLayout;
    // The capsules' own shadow margins keep them apart.
    m_buttons->setSpacing(0);
    m_cancel = new BrandCapsuleButton(tr("Cancel"), false, surface);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, &RecordingCard::cancelRequested);
    m_buttons->addWidget(m_cancel);
    m_pause = new BrandCapsuleButton(QString(), false, surface);
    m_pause->setObjectName(QStringLiteral("pause"));
    connect(m_pause, &QAbstractButton::clicked, this, &RecordingCard::pauseToggleRequested);
    m_buttons->addWidget(m_pause);
    m_buttons->addStretch();
    m_save = new BrandCapsuleButton(tr("Stop & Save"), true, surface);
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QAbstractButton::clicked, this, &RecordingCard::saveRequested);
    m_buttons->addWidget(m_save);
    stack->addLayout(m_buttons);
    // Starts with just a stretch; when fitButtons() appends the save button after it, the button
    // sits at the right edge.
    m_saveRow = new QHBoxLayout;
    m_saveRow->addStretch();
    stack->addLayout(m_saveRow);

    // One leg fades from 1 to 0.35 in 800 ms and the next fades back, so a full blink takes 1.6 s.
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(1.0);
    m_pulse->setEndValue(pulseOpacity);
    m_pulse->setDuration(pulseMilliseconds);
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    // Auto-reverse: each leg runs the other way.
    connect(m_pulse, &QVariantAnimation::finished, this, [this] {
        m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                  : QAbstractAnimation::Forward);
        m_pulse->start();
    });
    // The value itself is not passed on; the dot just repaints and fetches it from the card.
    connect(m_pulse, &QVariantAnimation::valueChanged, m_dot, qOverload<>(&QWidget::update));

    // The time label's palette holds a fixed colour, so an appearance change has to set it again.
    connect(&Appearance::shared(), &Appearance::changed, this, &RecordingCard::refreshState);
    refreshGroupPicker();
    refreshState();
}

void RecordingCard::setPaused(bool paused)
{
    m_paused = paused;
    refreshState();
}

QString RecordingCard::elapsedText() const
{
    return m_time->text();
}

void RecordingCard::setElapsedText(const QString& text)
{
    m_time->setText(text);
}

QList<double> RecordingCard::levels() const
{
    return m_levels->samples();
}

void RecordingCard::setLevels(QList<double> levels)
{
    m_levels->setSamples(std::move(levels));
}

void RecordingCard::setSaving(bool saving)
{
    m_saving = saving;
    // Blocks a second save while one runs; Cancel and Pause stay enabled.
    m_save->setEnabled(!saving);
}

void RecordingCard::setGroups(std::vector<AudioGroup> groups)
{
    m_groups = std::move(groups);
    refreshGroupPicker();
}

QString RecordingCard::title() const
{
    return m_title->text();
}

void RecordingCard::setTitle(const QString& title)
{
    // setText() would move the cursor to the end and drop the undo history, so a title the screen
    // hands back while the user types in the middle of it must not be set again.
    if (m_title->text() != title)
        m_title->setText(title);
}

void RecordingCard::setGroupID(const std::optional<QString>& groupID)
{
    m_groupID = groupID;
    refreshGroupPicker();
}

qreal RecordingCard::dotOpacity() const
{
    // Pausing does not stop the animation, it only hides its value; after resuming, the dot joins
    // the blink wherever it is by then.
    if (m_paused || !m_pulsing)
        return 1.0;
    return m_pulse->currentValue().toReal();
}

QColor RecordingCard::dotColor() const
{
    return m_paused ? Palette::secondary() : Palette::danger();
}

void RecordingCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows return here, so hiding and showing the card again does not restart the blink.
    if (m_pulsing)
        return;
    m_pulsing = true;
    m_pulse->start();
}

void RecordingCard::refreshState()
{
    m_status->setText(m_paused ? tr("Paused") : tr("Recording"));
    m_pause->setSystemImage(m_paused ? QStringLiteral("record.circle") : QStringLiteral("pause.fill"));
    // "Pause" and "Resume" differ in width, so a change of state can change the layout too. This
    // call also sets the button's text.
    fitButtons();
    QPalette timePalette = m_time->palette();
    timePalette.setColor(QPalette::WindowText, Palette::danger());
    m_time->setPalette(timePalette);
    m_dot->update();
}

QMargins RecordingCard::outsideMargins()
{
    const QMargins shadow = GlassSurface::shadowMargins();
    // The gap to the visible surface stays outerPadding where the shadow fits in it: a shadow of 6
    // leaves a margin of 4. A shadow wider than 10 gives 0, as layout margins must not go negative
    // here.
    return { std::max(0, outerPadding - shadow.left()), std::max(0, outerPadding - shadow.top()),
             std::max(0, outerPadding - shadow.right()), std::max(0, outerPadding - shadow.bottom()) };
}

void RecordingCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitButtons();
}

void RecordingCard::fitButtons()
{
    const QMargins around = outsideMargins();
    const QMargins shadow = GlassSurface::shadowMargins();
    // The width inside the surface's padding, computed from the card's own width. With a card of
    // 300 and shadows of 6 at each side it is 300 - 8 - 12 - 24 = 256.
    const int room = width() - around.left() - around.right() - shadow.left() - shadow.right() - 2 * innerPadding;
    const QString pause = m_paused ? tr("Resume") : tr("Pause");
    // The full label must be back before measuring; otherwise a button already reduced to its
    // symbol would report its small width and distort both comparisons below.
    m_pause->setText(pause);
    const int pair = m_cancel->sizeHint().width() + m_pause->sizeHint().width();
    // A list narrower than the three buttons puts "Stop & Save" on a row of its own, at the end;
    // narrower still, the pause button keeps its symbol alone, named for tooltips and assistive
    // technology.
    const bool stack = room < pair + m_save->sizeHint().width();
    // With Cancel 80, Pause 90 and Save 120 wide, 290 or more fits one row, 170 to 289 moves Save
    // down, and below 170 the pause button also loses its text.
    if (room < pair)
        m_pause->setText(QString());
    m_pause->setToolTip(pause);
    m_pause->setAccessibleName(pause);
    // Resizing calls this often, so the save button changes rows only when the answer differs from
    // where it is now.
    if (stack == isStacked())
        return;
    (stack ? m_buttons : m_saveRow)->removeWidget(m_save);
    (stack ? m_saveRow : m_buttons)->addWidget(m_save);
}

bool RecordingCard::isStacked() const
{
    // The layouts themselves are the record of the state; indexOf() gives -1 when the button is in
    // the other row.
    return m_saveRow->indexOf(m_save) >= 0;
}

void RecordingCard::refreshGroupPicker()
{
    // Both a new group list and a new choice refill the picker from the stored pair, so the two
    // can be set in either order.
    AudioGroupPicker::fill(*m_group, m_groups, m_groupID);
}
