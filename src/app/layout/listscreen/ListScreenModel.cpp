/*
 * Holds a list screen's search text, folds and last failure, storing each change before its signal
 * goes out, so a slot reads the new state.
 */
#include "app/layout/listscreen/ListScreenModel.h"

#include "common/Error.h"

ListScreenModel::ListScreenModel(QObject* parent)
    : QObject(parent)
{
}

void ListScreenModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void ListScreenModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void ListScreenModel::toggleSection(const QString& sectionID)
{
    // `remove` returns false when the id was not in the set, so only an unfolded section is
    // inserted.
    if (!m_collapsedSections.remove(sectionID))
        m_collapsedSections.insert(sectionID);
    emit collapsedSectionsChanged();
}

// The same text reported again before the message is cleared emits no second signal.
void ListScreenModel::report(const std::exception& error, const QString& prefix)
{
    // An error of another kind than ours is described under the name of the screen's model.
    setErrorMessage(prefix + Error::describe(error, metaObject()->className()));
}
