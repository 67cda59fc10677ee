#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class PageIntakeModel;
class QMessageBox;
class QWidget;

// Puts what the runs of an intake leave for the user in alerts over `host`'s window, one at a
// time: first the confirmation for pages in which no page outline was found, run by run in the
// order the runs ended ("Add Anyway" hands them to their own run's document; "Skip", Escape or
// closing drops them), then the notes about the pages ("About These Pages"), which closing clears.
// So a run's notes appear once its pages were answered. Alerts open only while `host` is on screen,
// and again when it is shown. Attach one to each widget that adds pages through the intake; it is a
// child of `host`.
class PageIntakeAlerts : public QObject
{
    Q_OBJECT
public:
    PageIntakeAlerts(PageIntakeModel& intake, QWidget* host);

    // The alert open now, if any.
    QMessageBox* currentAlert() const { return m_alert; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();
    void confirm(qsizetype count);
    void showNotes(const QString& notes);

    QPointer<PageIntakeModel> m_intake;
    QWidget* m_host;
    QPointer<QMessageBox> m_alert;
};
