#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The capsule over the top of the Photos grid while an import runs: a busy mark, "Encrypting N
// photos…" and a bar of the pictures handled so far.
class PhotoImportBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 10;
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 10;
    static constexpr int textPixelSize = 12;
    static constexpr int barWidth = 160;
    static constexpr int topMargin = 12;

    explicit PhotoImportBanner(QWidget* parent = nullptr);

    void setProgress(qsizetype completed, qsizetype total);

    QLabel* textLabel() const { return m_text; }
    QProgressBar* progressBar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColours();

    QProgressBar* m_busy;
    QLabel* m_text;
    QProgressBar* m_bar;
};
