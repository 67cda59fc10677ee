#pragma once

#include <QSplitter>

// A feature screen's list and detail side by side with a divider the user can drag: the list
// starts 300 px wide and stays between 260 and 420 px, the detail takes the rest and never gets
// narrower than 380 px. A wider or narrower window changes the detail, not the list.
class VaultSplitLayout : public QSplitter
{
    Q_OBJECT
public:
    static constexpr int listMinimumWidth = 260;
    static constexpr int listIdealWidth = 300;
    static constexpr int listMaximumWidth = 420;
    static constexpr int detailMinimumWidth = 380;

    // Takes `list` and `detail` as children, each in a column that holds the widths.
    VaultSplitLayout(QWidget* list, QWidget* detail, QWidget* parent = nullptr);

    QWidget* list() const { return m_list; }
    QWidget* detail() const { return m_detail; }
    // The columns around them, whose widths the split holds.
    QWidget* listColumn() const { return widget(0); }
    QWidget* detailColumn() const { return widget(1); }

private:
    void applyColours();

    QWidget* m_list;
    QWidget* m_detail;
};
