#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class Settings;

// The Documents tab of the settings window: the expiry reminder that new identity documents start
// with, stored as its lead time in days (read by the document editor when it prepares a new
// document).
class DocumentsPane : public QWidget
{
    Q_OBJECT
public:
    explicit DocumentsPane(Settings& settings, QWidget* parent = nullptr);

    // One choice per reminder option, each with its days as item data. No current choice when the
    // stored value is no option.
    QComboBox* reminderPicker() const { return m_picker; }

private:
    Settings& m_settings;
    QComboBox* m_picker;
};
