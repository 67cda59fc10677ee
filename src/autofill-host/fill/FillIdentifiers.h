#pragma once

#include "autofill-extension/CredentialProviderExtension.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// The services a fill asks the plug-in about: the address given, as one URL, when there is one;
// else each word of the window's title that reads as a website, as a domain, once each, in the
// title's order. Words are split at white space and at the punctuation titles put between parts.
QList<CredentialServiceIdentifier> fillServiceIdentifiers(QStringView windowTitle, const std::optional<QString>& url);
