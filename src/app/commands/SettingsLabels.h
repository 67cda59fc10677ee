#pragma once

#include <QString>

// The choice shown in the auto-lock picker for a delay in seconds (-1 never, 0 at once).
QString autoLockLabel(qint64 seconds);
// The choice shown in the clipboard-clearing picker for a delay in seconds (0 never).
QString clipboardClearLabel(qint64 seconds);
