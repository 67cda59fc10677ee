#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// The one text form of identifiers that is stored, sent, compared and used in file names:
// upper-case 8-4-4-4-12 without braces.
namespace UuidText {

QString format(const QUuid& uuid);

// Accepts exactly the 8-4-4-4-12 form, in either case; anything else (braces, missing hyphens,
// stray spaces) is not an identifier.
std::optional<QUuid> parse(QStringView text);

// A fresh random identifier in text form.
QString random();

} // namespace UuidText
