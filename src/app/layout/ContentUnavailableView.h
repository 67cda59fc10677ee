#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

// What a pane shows when it has nothing to show: a large symbol, a title and an optional
// description, centred in the pane, in the colours of the current appearance.
class ContentUnavailableView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int symbolPixelSize = 40;
    static constexpr int titlePixelSize = 17;
    static constexpr int descriptionPixelSize = 13;
    static constexpr int textMaximumWidth = 400;

    ContentUnavailableView(const QString& title, const QString& systemImage,
                           const std::optional<QString>& description = std::nullopt, QWidget* parent = nullptr);

    // "No Results for" the search: a pasted search can be as long as the field takes, so the title
    // quotes its start.
    static QString noResultsTitle(const QString& searchText);

    QString title() const;
    void setTitle(const QString& title);
    QString systemImage() const { return m_systemImage; }
    void setSystemImage(const QString& systemImage);
    std::optional<QString> description() const { return m_description; }
    void setDescription(const std::optional<QString>& description);

    QLabel* symbolLabel() const { return m_symbol; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_descriptionLabel; }

private:
    void applyColours();

    QString m_systemImage;
    std::optional<QString> m_description;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_descriptionLabel;
};
