#include "features/documents/DocumentPageError.h"

#include <QCoreApplication>

QString DocumentPageError::localizedDescription() const
{
    return QCoreApplication::translate("DocumentPageError", "The file couldn’t be saved.");
}
