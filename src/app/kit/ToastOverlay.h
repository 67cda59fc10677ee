#pragma once

#include "app/kit/ToastCenter.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

// Draws the current toast as a capsule floating above the bottom edge of its host window, centred.
// It sits over the host's content, takes no space in any layout and lets every click through; with
// no toast it is hidden. A toast replacing another changes the text in place; a toast appearing or
// going away slides and fades.
class ToastOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fontPixelSize = 12;
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 8;
    static constexpr int bottomMargin = 18;
    static constexpr int transitionMilliseconds = 200;

    // Becomes a child of `host` and follows its size.
    explicit ToastOverlay(QWidget* host);

    const std::optional<ToastCenter::Toast>& toast() const { return m_toast; }
    void setToast(const std::optional<ToastCenter::Toast>& toast);
    // Shows whatever `center` holds from now on.
    void follow(ToastCenter& center);

    // The capsule in the host's coordinates (empty while no toast is drawn).
    QRect capsuleGeometry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QSize capsuleSize() const;
    void place();
    static QMargins shadowMargins();

    QPointer<QWidget> m_host;
    std::optional<ToastCenter::Toast> m_toast;
    // What is drawn; kept while the last toast fades out.
    QString m_message;
    QString m_systemImage;
    qreal m_reveal = 0.0;
    QVariantAnimation m_transition;
};
