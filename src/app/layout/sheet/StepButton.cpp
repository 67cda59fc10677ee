/*
 * Sets the button's texts and gives it a shortcut, owned by the button, that clicks it as the
 * mouse would.
 */
#include "app/layout/sheet/StepButton.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

void setUpStepButton(QPushButton* button, const char* objectName, const QString& title, Qt::Key key)
{
    button->setObjectName(QString::fromLatin1(objectName));
    button->setToolTip(title);
    button->setAccessibleName(title);
    // Otherwise Return could press it in a dialog.
    button->setAutoDefault(false);
    auto* shortcut = new QShortcut(QKeySequence(key), button);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled())
            button->click();
    });
}
