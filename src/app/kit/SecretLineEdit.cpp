#include "app/kit/SecretLineEdit.h"

#include <QClipboard>
#include <QGuiApplication>

SecretLineEdit::SecretLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // QLineEdit copies a shown selection into the primary selection itself. The clipboard announces
    // that before the event loop runs again, so no other program can read it before it is gone.
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this, &SecretLineEdit::forgetSelection);
}

void SecretLineEdit::forgetSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (echoMode() != Normal || !hasSelectedText() || !clipboard->ownsSelection())
        return;
    if (clipboard->text(QClipboard::Selection) == selectedText())
        clipboard->clear(QClipboard::Selection);
}
