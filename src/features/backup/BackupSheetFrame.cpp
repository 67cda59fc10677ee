/*
 * Sets up a dialog of fixed width with its own view model and an empty column, which a derived
 * constructor fills. That constructor adds its rows through rows() first and then calls
 * addStatusAndButtons(), which appends the status block and the buttons below them; until then
 * statusView() is null. Afterwards the frame follows the height of its rows and decides when the
 * window may be closed.
 */
#include "features/backup/BackupSheetFrame.h"

#include "app/kit/Palette.h"
#include "app/kit/SecretLineEdit.h"
#include "app/kit/SystemFont.h"
#include "features/backup/BackupStatusView.h"
#include "features/backup/BackupViewModel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

BackupSheetFrame::BackupSheetFrame(const QString& objectName, const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_viewModel(BackupViewModel::make())
{
    setObjectName(objectName);
    setWindowTitle(title);
    setFixedWidth(sheetWidth);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(22, 22, 22, 22);
    m_rows->setSpacing(16);
}

QPushButton* BackupSheetFrame::addStatusAndButtons(const QString& actionTitle, const QString& actionName,
                                                   const QList<QPushButton*>& before)
{
    m_status = new BackupStatusView(m_viewModel, this);
    m_rows->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : before) {
        // In a dialog a focused auto-default button takes the Return key. Switched off here and
        // for "Close", it leaves Return to the action.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    // reject() is virtual, so a derived sheet's override runs and can clean up before closing.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    auto* action = new QPushButton(actionTitle, this);
    action->setObjectName(actionName);
    action->setDefault(true);
    buttons->addWidget(action);
    m_rows->addLayout(buttons);
    return action;
}

QLabel* BackupSheetFrame::secondaryLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(11));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(palette);
    return label;
}

QLineEdit* BackupSheetFrame::secureField(const QString& name, QWidget* parent)
{
    auto* field = new SecretLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

bool BackupSheetFrame::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Rows come and go with the operation: the sheet follows their height, shrinking too.
    if (event->type() == QEvent::LayoutRequest)
        adjustSize();
    return handled;
}

void BackupSheetFrame::closeEvent(QCloseEvent* event)
{
    // spontaneous() is true for a close that comes from the window system, so close() called from
    // code is not held back.
    if (event->spontaneous() && m_viewModel->isWorking()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
