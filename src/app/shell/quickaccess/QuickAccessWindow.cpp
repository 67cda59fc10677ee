#include "app/shell/quickaccess/QuickAccessWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

QuickAccessWindow::QuickAccessWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("quickAccess"));
    setWindowTitle(QStringLiteral("Moravelle"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The window takes the size its content asks for, so it grows and shrinks with it.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    resize(480, 200);
}

void QuickAccessWindow::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        m_layout->addWidget(content);
    m_layout->activate();
}

bool QuickAccessWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate)
        emit resignedKey();
    return QWidget::event(event);
}

void QuickAccessWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        if (m_onCancel)
            m_onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickAccessWindow::closeEvent(QCloseEvent* event)
{
    // A close asked by the window manager cancels like Escape, so that the focus goes back too.
    if (m_onCancel) {
        event->ignore();
        m_onCancel();
        return;
    }
    QWidget::closeEvent(event);
}

void QuickAccessWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

void QuickAccessWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window manager moves it where it can; otherwise the window follows the pointer itself.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void QuickAccessWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
    else
        QWidget::mouseMoveEvent(event);
}

void QuickAccessWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
