/*
 * Shows a view model's state as up to four blocks: a progress bar with a line of text, a busy bar,
 * a success row and a failure row. The constructor builds them all once, and refresh() then only
 * fills, shows or hides them on each changed signal. What is visible follows from the model's
 * current values alone, so a missed or repeated signal does no lasting harm.
 */
#include "features/backup/BackupStatusView.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "features/backup/BackupViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace backupstatusview {

// Puts `text` beside an icon of the same colour and returns the row. The layout makes the label a
// child of the row, so hiding the row hides both.
QWidget* symbolRow(const QString& symbol, const QColor& colour, QLabel* text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    // Rendered at the screen's pixel ratio, or the icon would blur on a high-density display.
    icon->setPixmap(Symbols::pixmap(symbol, 12, colour, row->devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignTop);
    text->setFont(systemFont(12));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colour);
    text->setPalette(palette);
    text->setWordWrap(true);
    // Beside the symbol, whatever height the sheet gives the row.
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);
    return row;
}

} // namespace backupstatusview

BackupStatusView::BackupStatusView(std::shared_ptr<BackupViewModel> viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    m_progressBlock = new QWidget(this);
    auto* progress = new QVBoxLayout(m_progressBlock);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_bar = new QProgressBar(m_progressBlock);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, barSteps);
    m_bar->setTextVisible(false);
    progress->addWidget(m_bar);
    m_progressLine = new QLabel(m_progressBlock);
    m_progressLine->setObjectName(QStringLiteral("progressLine"));
    // The default digits of the desktop fonts are of one width already.
    m_progressLine->setFont(systemFont(11));
    QPalette secondary = m_progressLine->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    m_progressLine->setPalette(secondary);
    progress->addWidget(m_progressLine);
    stack->addWidget(m_progressBlock);

    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("busyIndicator"));
    // An empty range makes Qt show a moving bar without a value.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(80);
    stack->addWidget(m_busy);

    m_successLabel = new QLabel(this);
    m_successLabel->setObjectName(QStringLiteral("successLabel"));
    m_successRow
        = backupstatusview::symbolRow(QStringLiteral("checkmark.circle.fill"), Palette::accent(), m_successLabel, this);
    stack->addWidget(m_successRow);

    m_failureLabel = new QLabel(this);
    m_failureLabel->setObjectName(QStringLiteral("failureLabel"));
    m_failureRow = backupstatusview::symbolRow(QStringLiteral("exclamationmark.triangle.fill"), Palette::danger(),
                                               m_failureLabel, this);
    stack->addWidget(m_failureRow);

    // The view shares ownership of the model, so refresh() can use it without a null check even
    // after the sheet has let go of it.
    connect(m_viewModel.get(), &BackupViewModel::changed, this, &BackupStatusView::refresh);
    refresh();
}

double BackupStatusView::fraction(const BackupProgress& progress)
{
    // Covers zero and negative totals, which would otherwise divide by zero or give a negative
    // share.
    if (progress.total < 1)
        return 0;
    // The casts keep the fraction, as integers would turn 1 of 3 into 0.
    return std::min(1.0, double(progress.completed) / double(progress.total));
}

void BackupStatusView::refresh()
{
    const BackupViewModel& model = *m_viewModel;
    const std::optional<BackupProgress>& progress = model.progress();
    m_progressBlock->setVisible(progress.has_value());
    if (progress) {
        // With 1000 steps, 1 of 3 files sets the bar to 333.
        m_bar->setValue(qRound(fraction(*progress) * barSteps));
        // Reads, for example, "Encrypting… 3 of 12".
        m_progressLine->setText(
            tr("%1 %2 of %3").arg(model.progressText()).arg(progress->completed).arg(progress->total));
    }
    // Covers work that has sent no report, such as the start of an operation or the whole of a
    // save, which is given no progress callback.
    m_busy->setVisible(!progress && model.isWorking());

    // While an exported archive waits to be saved, its sentence waits too.
    const bool showsSuccess = model.statusMessage() && !model.exportedURL();
    // After a backup the message is set while the archive still waits, so the row stays hidden; a
    // successful save resets the exported path and the row appears.
    m_successRow->setVisible(showsSuccess);
    m_successLabel->setText(showsSuccess ? *model.statusMessage() : QString());
    // A failure does not wait for the archive: after a failed save its sentence shows while the
    // archive can still be saved again.
    m_failureRow->setVisible(model.errorMessage().has_value());
    m_failureLabel->setText(model.errorMessage().value_or(QString()));
    // Empty, it takes no row of its owner's stack.
    setVisible(progress || model.isWorking() || showsSuccess || model.errorMessage());
}
