#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QVBoxLayout;

// The rows of a card, one above the other, with a hairline between each two that are shown: none
// above the first or below the last, and a hidden row counts as absent. The line starts 14 px in
// from the leading edge and runs to the trailing one.
class DividedLayout : public QWidget
{
    Q_OBJECT
public:
    static constexpr int dividerInset = 14;
    static constexpr int dividerThickness = 1;

    explicit DividedLayout(QWidget* parent = nullptr);

    // Takes `row` as a child, below the rows already there.
    void addRow(QWidget* row);
    QList<QWidget*> rows() const;

    // The lines between the rows shown, in this widget's coordinates, top first.
    QList<QRect> dividerRects() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncDividers();

    QVBoxLayout* m_layout;
    QList<QPointer<QWidget>> m_rows;
    // m_dividers[i] sits above m_rows[i + 1]; its own geometry is where the line goes.
    QList<QWidget*> m_dividers;
};
