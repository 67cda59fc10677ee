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

    // The title as given; the label cuts a word too wide for it (a long search, quoted) with an
    // ellipsis, as it cannot wrap inside a word.
    QString title() const { return m_titleText; }
    void setTitle(const QString& title);
    QString systemImage() const { return m_systemImage; }
    void setSystemImage(const QString& systemImage);
    std::optional<QString> description() const { return m_description; }
    void setDescription(const std::optional<QString>& description);

    QLabel* symbolLabel() const { return m_symbol; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_descriptionLabel; }

    // `text` with every word (between spaces) wider than `width` in `font` cut to fit, a closing
    // mark kept.
    static QString fittedWords(const QString& text, const QFont& font, int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyColours();
    void fitTitle();

    QString m_titleText;
    QString m_systemImage;
    std::optional<QString> m_description;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_descriptionLabel;
};
