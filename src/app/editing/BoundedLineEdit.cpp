#include "app/editing/BoundedLineEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

BoundedLineEdit::BoundedLineEdit(qsizetype limit, QWidget* parent)
    : QLineEdit(parent)
    , m_limit(limit)
{
    setMaxLength(int(limit));
}

bool BoundedLineEdit::admits(const QString& text) const
{
    return text.size() <= m_limit - (this->text().size() - selectedText().size());
}

bool BoundedLineEdit::admitsBeside(const QString& text) const
{
    return text.size() <= m_limit - this->text().size();
}

void BoundedLineEdit::pasteFrom(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (!admits(text)) {
        emit pasteRefused(m_limit);
        return;
    }
    insert(text);
}

void BoundedLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (!event->matches(QKeySequence::Paste) || isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Ctrl+Shift+Insert pastes the primary selection, as the line edit's own paste does.
    const bool selection
        = event->key() == Qt::Key_Insert && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    pasteFrom(selection && QGuiApplication::clipboard()->supportsSelection() ? QClipboard::Selection
                                                                              : QClipboard::Clipboard);
    event->accept();
}

void BoundedLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the primary selection beside the text, after dropping the selection.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && !isReadOnly() && clipboard->supportsSelection()
        && rect().contains(event->position().toPoint())
        && !admitsBeside(clipboard->text(QClipboard::Selection))) {
        event->accept();
        emit pasteRefused(m_limit);
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void BoundedLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // The entry that pastes is the one connected to the plain paste (by name, as Qt connects it).
    for (QAction* entry : menu->actions()) {
        if (disconnect(entry, &QAction::triggered, this, &QLineEdit::paste)
            || disconnect(entry, SIGNAL(triggered()), this, SLOT(paste())))
            connect(entry, &QAction::triggered, this, [this] { pasteFrom(QClipboard::Clipboard); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void BoundedLineEdit::dropEvent(QDropEvent* event)
{
    // Text moved within the field takes no room; text from elsewhere is added beside what is there.
    const bool moved = event->source() == this && event->dropAction() == Qt::MoveAction;
    if (!isReadOnly() && !moved && event->mimeData()->hasText() && !admitsBeside(event->mimeData()->text())) {
        event->ignore();
        QDragLeaveEvent leave;
        dragLeaveEvent(&leave);
        emit pasteRefused(m_limit);
        return;
    }
    QLineEdit::dropEvent(event);
}
