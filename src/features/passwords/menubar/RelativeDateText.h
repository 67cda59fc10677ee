#pragma once

#include "common/Timestamp.h"

#include <QString>

// How far a moment lies from now, in the short words of a status line: "in 45 s" for a moment to
// come, "2 min 5 s ago" for one past, "now" within the second. Shown beside recent copies and the
// clipboard's clearing, and worked out again each second while they are on screen.
namespace RelativeDateText {

QString format(Timestamp date, Timestamp now);

} // namespace RelativeDateText
