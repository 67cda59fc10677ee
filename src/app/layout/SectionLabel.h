#pragma once

#include <QLabel>

// The small upper-case caption over a card or a group of fields, in the secondary text colour of
// the current appearance.
class SectionLabel : public QLabel
{
    Q_OBJECT
public:
    static constexpr int fontPixelSize = 11;
    static constexpr qreal letterSpacing = 0.66;

    explicit SectionLabel(const QString& title, QWidget* parent = nullptr);

    // The caption's font, for views that draw the same caption themselves.
    static QFont captionFont();

private:
    void applyColours();
};
