/*
 * Reads the list of service names from a JSON array and picks the form in which a service is
 * shown. load makes the built-in resource available and reads it through loadFrom, which parses
 * again on each call.
 */
#include "credentials/services/ServiceCatalogue.h"

#include "credentials/services/UnicodeText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

// Resources of a static library must be registered by hand, outside any namespace.
static void registerServiceResource()
{
    Q_INIT_RESOURCE(services);
}

QStringList ServiceCatalogue::load()
{
    // A local static is initialised once, even with several threads, so the resource is registered
    // before the first read and not again.
    static const bool registered = (registerServiceResource(), true);
    Q_UNUSED(registered);
    return loadFrom(QStringLiteral(":/credentials/services.json"));
}

QStringList ServiceCatalogue::loadFrom(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return {};
    QStringList names;
    for (const QJsonValue& value : document.array()) {
        // One entry that is not a text drops the whole list, not just that entry.
        if (!value.isString())
            return {};
        names.append(value.toString());
    }
    return names;
}

QString ServiceCatalogue::displayName(QStringView service, const ServiceNameMatcher::Prepared& catalogue)
{
    const std::optional<QString> match = catalogue.match(service);
    return match ? UnicodeText::capitalizedFirst(*match) : service.toString();
}
