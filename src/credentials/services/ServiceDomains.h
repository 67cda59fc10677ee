#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>

// One-word keywords of well-known services, lower case, to their main web domains.
const QHash<QString, QString>& knownServiceDomains();

// The website of a service name: the name itself when it reads as a website, else the domain of
// the well-known service with exactly that (trimmed, lower-cased) one-word name.
std::optional<QString> domainForService(QStringView serviceName);
