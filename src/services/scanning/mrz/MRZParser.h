#pragma once

#include "services/scanning/mrz/MRZDetails.h"

#include <QDate>
#include <QStringList>
#include <QStringView>
#include <optional>

// The machine-readable zones of ICAO Doc 9303 (TD1 identity cards, TD2 cards, TD3 passports), read from
// recognised text lines. Only the number and the expiry date are taken, each behind its check digit.

// The first consecutive pair of zone lines, in the given order, that forms a zone's number and expiry
// part; nothing when none does. A pair starts at a line holding a filler and takes the next line of
// zone characters whatever it holds: a passport's second line with full optional data has no filler.
// Lines may carry recognition slips: lower case, spaces, "«" for "<". Two-digit years are read as in
// `mrzDate`, around `today`.
std::optional<MRZDetails> parseMRZ(const QStringList& lines, const QDate& today);
// Around the clock's day.
std::optional<MRZDetails> parseMRZ(const QStringList& lines);

// The check digit of one field (weights 7, 3, 1; "<" counts 0). The field holds A-Z, 0-9 and "<".
int mrzCheckDigit(QStringView field);

// A YYMMDD expiry field as a day of the century nearest `today` (a tie goes to the later one): an
// expiry lies a few years before or after it; nothing for anything else.
std::optional<QDate> mrzDate(QStringView field, const QDate& today);
// Around the clock's day.
std::optional<QDate> mrzDate(QStringView field);
