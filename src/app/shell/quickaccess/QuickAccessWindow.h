#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

// The Quick Access panel's window: frameless, above other windows, kept off the task bar, moved by
// dragging its background. Its size follows its content. Made once and reused.
class QuickAccessWindow : public QWidget
{
    Q_OBJECT
public:
    QuickAccessWindow();

    QWidget* content() const { return m_content; }
    // Replaces the content; the one before is hidden at once and deleted once control returns to
    // the event loop, since it may be running the very call that replaces it. Null leaves none.
    void setContent(QWidget* content);

    // Escape, or any other way of cancelling the window, runs this when it is set.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

signals:
    // The window lost the keyboard focus to another window, of this application or another one.
    void resignedKey();
    void resized();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    std::function<void()> m_onCancel;
    // Where the pointer grabbed the window, while it is dragged by hand.
    std::optional<QPoint> m_dragOffset;
};
