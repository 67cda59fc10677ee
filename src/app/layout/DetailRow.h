#pragma once

#include <QList>
#include <QWidget>

class QLabel;

// One labelled row of a detail card: the label in a 96 px column (longer labels wrap inside it),
// the value taking the width that is left, then the row's action buttons, drawn borderless.
class DetailRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int labelWidth = 96;
    static constexpr int labelPixelSize = 12;
    static constexpr int valuePixelSize = 13;
    static constexpr int spacing = 12;
    static constexpr int horizontalMargin = 14;
    static constexpr int verticalMargin = 2;
    static constexpr int minimumContentHeight = 36;

    // Takes `value` and `actions` as children; the value's text defaults to the row's value font.
    DetailRow(const QString& label, QWidget* value, const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    QWidget* value() const { return m_value; }
    const QList<QWidget*>& actions() const { return m_actions; }

private:
    void applyColours();

    QLabel* m_label;
    QWidget* m_value;
    QList<QWidget*> m_actions;
};
