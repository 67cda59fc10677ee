/*
 * Supplies the translated message for a page file that failed.
 */
#include "services/scanning/pages/DocumentPageError.h"

#include <QCoreApplication>

QString DocumentPageError::localizedDescription() const
{
    return QCoreApplication::translate("DocumentPageError", "The file couldn’t be saved.");
}
