#pragma once

#include "credentials/services/ServiceNameMatcher.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// The display names of well-known services, in the order that breaks matching ties. Read from the
// built-in resource at each use; an unreadable or malformed resource is the empty catalogue.
class ServiceCatalogue
{
public:
    static QStringList load();
    // The same reading, from any file that holds a JSON array of texts.
    static QStringList loadFrom(const QString& path);

    // A service as rows, titles and details show it: a known service as the catalogue writes it,
    // first character upper-cased; anything else exactly as the user typed it.
    static QString displayName(QStringView service, const ServiceNameMatcher::Prepared& catalogue);
};
