#pragma once

#include <QStringList>

// Keeps what this process holds in memory out of core files and away from the user's other
// processes: no core file is written, and no debugger or /proc reader of the same user can attach.
namespace ProcessDumps {

// Marks the process not dumpable and sets its core file size limit to zero; meant for the start of
// main, before any secret exists. Both steps are tried; the result holds one line per step that
// failed, empty when both held.
QStringList disable();

} // namespace ProcessDumps
