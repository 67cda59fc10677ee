#pragma once

#include <QMargins>
#include <QWidget>

class QGraphicsOpacityEffect;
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

    // Room around the capsule for its shadow, below more than above.
    static QMargins shadowMargins() { return { 12, 8, 12, 16 }; }
    QRect capsuleRect() const { return rect().marginsRemoved(shadowMargins()); }

    void setProgress(qsizetype completed, qsizetype total);
    // How far it has come in: 0 out of sight, 1 all there.
    void setOpacity(qreal opacity);
    qreal opacity() const;

    QLabel* textLabel() const { return m_text; }
    QProgressBar* progressBar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColours();

    QGraphicsOpacityEffect* m_fade;
    QProgressBar* m_busy;
    QLabel* m_text;
    QProgressBar* m_bar;
};
