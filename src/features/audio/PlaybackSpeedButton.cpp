/*
 * A press leaves the button's own rate alone and only emits the following one, so the label
 * changes once the receiver answers with setRate().
 */
#include "features/audio/PlaybackSpeedButton.h"

#include "app/kit/SystemFont.h"

PlaybackSpeedButton::PlaybackSpeedButton(QWidget* parent)
    : QPushButton(label(1.0f), parent)
{
    setFlat(true);
    setAutoDefault(false);
    setFont(systemFont(13, QFont::DemiBold));
    setFixedWidth(buttonWidth);
    setToolTip(tr("Playback speed"));
    setAccessibleName(tr("Playback speed"));
    connect(this, &QPushButton::clicked, this, [this] { emit rateChosen(nextRate(m_rate)); });
}

void PlaybackSpeedButton::setRate(float rate)
{
    m_rate = rate;
    setText(label(rate));
}

float PlaybackSpeedButton::nextRate(float rate)
{
    // Exact comparison works because 1, 1.5 and 2 have exact float values; 2 falls through and
    // wraps to 1.
    if (rate == 1.0f)
        return 1.5f;
    if (rate == 1.5f)
        return 2.0f;
    return 1.0f;
}

QString PlaybackSpeedButton::label(float rate)
{
    if (rate == 1.0f)
        return QStringLiteral("1×");
    if (rate == 1.5f)
        return QStringLiteral("1.5×");
    return QStringLiteral("2×");
}
