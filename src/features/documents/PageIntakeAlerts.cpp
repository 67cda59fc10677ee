#include "features/documents/PageIntakeAlerts.h"

#include "features/documents/PageIntakeModel.h"

#include "app/layout/ErrorAlert.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

PageIntakeAlerts::PageIntakeAlerts(PageIntakeModel& intake, QWidget* host)
    : QObject(host)
    , m_intake(&intake)
    , m_host(host)
{
    connect(&intake, &PageIntakeModel::pendingPagesChanged, this, &PageIntakeAlerts::present);
    connect(&intake, &PageIntakeModel::messageChanged, this, &PageIntakeAlerts::present);
    host->installEventFilter(this);
    present();
}

bool PageIntakeAlerts::eventFilter(QObject* watched, QEvent* event)
{
    // Once the host's window is on screen, so that the alert has a window to stand over.
    if (watched == m_host && event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &PageIntakeAlerts::present);
    return QObject::eventFilter(watched, event);
}

void PageIntakeAlerts::present()
{
    if (m_alert || !m_intake || !m_host->isVisible())
        return;
    const qsizetype waiting = m_intake->pendingPages().size();
    if (waiting > 0)
        confirm(waiting);
    else if (const std::optional<QString>& notes = m_intake->message())
        showNotes(*notes);
}

void PageIntakeAlerts::confirm(qsizetype count)
{
    const QString title = count == 1 ? tr("This doesn't look like a document") : tr("These don't look like documents");
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, m_host);
    box->setObjectName(QStringLiteral("pageConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(tr("No page outline was found in %n image(s). Add them only if they really are part of "
                               "this document.",
                               nullptr, int(count)));
    QPushButton* add = box->addButton(tr("Add Anyway"), QMessageBox::AcceptRole);
    add->setObjectName(QStringLiteral("addAnywayButton"));
    QPushButton* skip = box->addButton(tr("Skip"), QMessageBox::RejectRole);
    skip->setObjectName(QStringLiteral("skipButton"));
    box->setDefaultButton(add);
    box->setEscapeButton(skip);
    ErrorAlert::fitTitle(*box);
    connect(box, &QMessageBox::finished, this, [this, box, add] {
        const bool adding = box->clickedButton() == add;
        m_alert = nullptr;
        if (!m_intake)
            return;
        // The pages' owner may rebuild the host while it takes them, and the closed alert (which
        // deletes itself later) must not go with it while it is still sending this signal.
        box->setParent(nullptr);
        const QPointer<PageIntakeAlerts> self(this);
        const QPointer<PageIntakeModel> intake = m_intake;
        // Either answer moves on to the next run's pages, which present() shows when it is told.
        if (adding)
            intake->addPendingPages();
        else
            intake->skipPendingPages();
        if (self)
            present();
    });
    m_alert = box;
    box->open();
}

void PageIntakeAlerts::showNotes(const QString& notes)
{
    const QString title = tr("About These Pages");
    auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::NoButton, m_host);
    box->setObjectName(QStringLiteral("pageNotes"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(notes);
    // File names in the notes are shown as they are, never read as markup.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* ok = box->addButton(tr("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("okButton"));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    ErrorAlert::fitTitle(*box);
    connect(box, &QMessageBox::finished, this, [this, notes] {
        m_alert = nullptr;
        // Notes of a later run that arrived meanwhile have not been read yet.
        if (m_intake && m_intake->message() == notes)
            m_intake->setMessage(std::nullopt);
        present();
    });
    m_alert = box;
    box->open();
}
