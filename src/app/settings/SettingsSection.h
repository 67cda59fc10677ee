#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class DividedLayout;
class QAbstractButton;
class QLabel;

// One group of a settings pane: an optional header above a rounded card whose rows are divided by
// hairlines. The helpers make the rows the panes share, so every pane reads alike.
class SettingsSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cornerRadius = 10;
    static constexpr int rowPadding = 10;
    static constexpr int captionPixelSize = 11;

    // An empty `header` gives a section without one.
    explicit SettingsSection(const QString& header = {}, QWidget* parent = nullptr);

    // Takes `row` as a child, below the rows already there, padded inside the card.
    void addRow(QWidget* row);

    // A caption under a control: small text that wraps, in `colour` (secondary unless given).
    static QLabel* caption(const QString& text, QColor colour = {});
    // A control with its caption beneath, as one row.
    static QWidget* withCaption(QWidget* control, QLabel* caption);
    // Gives `button` the danger colour of a destructive action, greyed like any other while disabled.
    static void markDestructive(QAbstractButton* button);
    // A label at the leading edge and its content at the trailing one.
    static QWidget* labelledRow(QWidget* label, QWidget* content);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_header = nullptr;
    QWidget* m_card = nullptr;
    DividedLayout* m_rows = nullptr;
};
