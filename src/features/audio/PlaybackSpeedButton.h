#pragma once

#include <QPushButton>

// The player's speed button: shows the rate it is given and, when pressed, asks for the next one
// of the cycle 1 → 1.5 → 2 → 1. The screen sets the rate and hands it back.
class PlaybackSpeedButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int buttonWidth = 36;

    explicit PlaybackSpeedButton(QWidget* parent = nullptr);

    float rate() const { return m_rate; }
    void setRate(float rate);

    // Any rate off the cycle goes back to 1.
    static float nextRate(float rate);
    static QString label(float rate);

signals:
    void rateChosen(float rate);

private:
    float m_rate = 1.0f;
};
