#pragma once

#include <QRect>
#include <QWidget>
#include <optional>

class DividedLayout;
class SectionLabel;

// A glass card of rows with dividers between them, and an optional caption 6 px above the card,
// indented 4 px from its edge. The card has no inner margins: the rows bring their own.
//
// The card paints the kit's glass surface itself, under the rows: a GlassSurface widget keeps its
// shadow's margins inside itself, which would push the caption away from the card. The margins
// of this widget hold the shadow instead, so the card lines up with GlassSurface widgets beside it.
class DetailCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 14;
    static constexpr int captionSpacing = 6;
    static constexpr int captionIndent = 4;

    explicit DetailCard(const std::optional<QString>& title = std::nullopt, QWidget* parent = nullptr);

    // Takes `row` as a child, below the rows already there.
    void addRow(QWidget* row);

    // None without a title.
    SectionLabel* caption() const { return m_caption; }
    DividedLayout* rows() const { return m_rows; }
    // The card's surface in this widget's coordinates: the rows fill it.
    QRect surfaceRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SectionLabel* m_caption = nullptr;
    DividedLayout* m_rows;
};
