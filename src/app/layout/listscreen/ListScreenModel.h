#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <optional>

// What every list screen's view model holds: the search text, the sections the user folded and
// the last failure, which the screen shows in its alert until the user closes it. Which row is
// selected belongs to the layer that knows its items' ids (a record's UUID, an audio item's id
// text); this one only announces that it changed. Main thread only.
class ListScreenModel : public QObject
{
    Q_OBJECT
public:
    const QString& searchText() const { return m_searchText; }
    const QSet<QString>& collapsedSections() const { return m_collapsedSections; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // Each announces its change only when the value differs.
    void setSearchText(const QString& text);
    void setErrorMessage(const std::optional<QString>& message);

    // Folds the section, or unfolds it when it is folded.
    void toggleSection(const QString& sectionID);

signals:
    void searchTextChanged();
    void selectedIDChanged();
    void collapsedSectionsChanged();
    void errorMessageChanged();

protected:
    explicit ListScreenModel(QObject* parent = nullptr);

    // Tells the user of a failure: `prefix`, then the error's description.
    void report(const std::exception& error, const QString& prefix = {});

private:
    QString m_searchText;
    QSet<QString> m_collapsedSections;
    std::optional<QString> m_errorMessage;
};
