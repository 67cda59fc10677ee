#include "app/layout/ErrorAlert.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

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
    QObject::connect(alert, &QMessageBox::finished, alert, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    alert->open();
    return alert;
}
