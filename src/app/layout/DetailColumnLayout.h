#pragma once

#include <QLayout>
#include <QList>
#include <QMargins>

// A detail pane's column: its parts one below the other at the leading edge of the page, at most
// `maximumWidth` wide with the margins. A glass part keeps a clear border around its surface for
// the shadow; the column lines up and spaces what is drawn, not those borders, so the shadows reach
// into the gaps and margins as they would under a real light.
class DetailColumnLayout final : public QLayout
{
public:
    DetailColumnLayout(QWidget* parent, int maximumWidth);
    ~DetailColumnLayout() override;

    // `bleed`: the clear border around what `widget` draws. `alignment` Qt::AlignLeading keeps the
    // widget at its preferred width.
    void addPart(QWidget* widget, const QMargins& bleed = {}, Qt::Alignment alignment = {});

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Part
    {
        QLayoutItem* item;
        QMargins bleed;
    };

    // Places the parts in `rect` when `apply` is set; the height the parts need either way.
    int arrange(const QRect& rect, bool apply) const;

    int m_maximumWidth;
    QList<Part> m_parts;
};
