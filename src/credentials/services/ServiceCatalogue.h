#pragma once

#include <QString>
#include <QStringList>

// The display names of well-known services, in the order that breaks matching ties. Read from the
// built-in resource at each use; an unreadable or malformed resource is the empty catalogue.
class ServiceCatalogue
{
public:
    static QStringList load();
    // The same reading, from any file that holds a JSON array of texts.
    static QStringList loadFrom(const QString& path);
};
