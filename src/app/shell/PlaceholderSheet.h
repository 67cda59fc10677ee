#pragma once

#include <QDialog>
#include <QUrl>
#include <optional>

// Stands in for a sheet over the main window until that sheet is built: names the sheet, keeps
// what it was made with, and closes with its button or Esc.
class PlaceholderSheet : public QDialog
{
    Q_OBJECT
public:
    // `sheetName` names the sheet that will take this place ("BackupSheet", ...).
    PlaceholderSheet(const QString& sheetName, const QString& title, QWidget* parent = nullptr);

    QString sheetName() const { return m_sheetName; }

    // What a restore sheet is made with: the archive already chosen, and whether it only checks.
    const std::optional<QUrl>& initialURL() const { return m_initialURL; }
    void setInitialURL(const std::optional<QUrl>& url) { m_initialURL = url; }
    bool checksOnly() const { return m_checksOnly; }
    void setChecksOnly(bool checksOnly) { m_checksOnly = checksOnly; }

private:
    QString m_sheetName;
    std::optional<QUrl> m_initialURL;
    bool m_checksOnly = false;
};
