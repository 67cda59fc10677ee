#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// What a user typed as a website, as a bare lower-case host name: "https://" is assumed when no
// scheme is given, port, path, query and fragment are dropped, and a leading "www." stays. Nothing
// for anything that is not a plain http(s) host with at least one dot, including text with a user
// name before the host. Hosts are compared as written: no IDNA conversion.
std::optional<QString> normalizedDomain(QStringView text);
