#include "app/layout/ErrorAlert.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>

void ErrorAlert::fitTitle(QMessageBox& box)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // Beside the title: the window's icon, its three buttons and their margins.
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
    if (auto* buttons = box.findChild<QDialogButtonBox*>())
        buttons->setMinimumWidth(width);
}

QMessageBox* ErrorAlert::open(QWidget* parent, const QString& message, std::function<void()> closed)
{
    const QString title = QCoreApplication::translate("ErrorAlert", "Something Went Wrong");
    auto* alert = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, parent);
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    QPushButton* ok = alert->addButton(QCoreApplication::translate("ErrorAlert", "OK"), QMessageBox::RejectRole);
    alert->setEscapeButton(ok);
    alert->setDefaultButton(ok);
    fitTitle(*alert);
    QObject::connect(alert, &QMessageBox::finished, alert, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    alert->open();
    return alert;
}
