#pragma once

#include "app/codes/ColourFade.h"

#include <QColor>
#include <QWidget>

// A one-time code in a large monospaced face, as two groups of digits ("123 456"), in the interface
// accent, or in the warning colour while the caller says the code is about to expire.
class TOTPCodeText : public QWidget
{
    Q_OBJECT
public:
    // The code split at half its length, rounded down: 3+3, 3+4 or 4+4 digits.
    static QString groupedText(const QString& code);
    // Each character of the code on its own, for voice output.
    static QString spokenText(const QString& code);

    explicit TOTPCodeText(int size, QWidget* parent = nullptr);

    QString code() const { return m_code; }
    bool isExpiring() const { return m_expiring; }
    // The colour drawn now (it eases back to the accent when a new code comes).
    QColor colour() const { return m_colour.current(); }

    // The values of one tick: a new code fades the colour back over 0.2 s; turning to expiring
    // alone switches at once.
    void setCode(const QString& code, bool isExpiring);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor targetColour() const;

    int m_size;
    QString m_code;
    bool m_expiring = false;
    ColourFade m_colour;
};
