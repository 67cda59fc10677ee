#pragma once

#include <QString>
#include <optional>

class AutoFillHost;

struct FillOptions
{
    // One-time codes in place of passwords.
    bool code = false;
    // The page's address, when the caller knows it better than the window's title.
    std::optional<QString> url;
};

// `moravelle-autofill fill`: asks the plug-in for a login (or a code) for the window in front and
// types it there, or on Wayland copies it. Needs a QApplication and a loaded host; returns the
// program's exit status.
int runFill(AutoFillHost& host, const FillOptions& options);
