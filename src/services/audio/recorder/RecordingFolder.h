#pragma once

#include <QString>

// The private folder where a recording in progress is written in the clear: "Audio" in the
// application's temporary folder, 0700, its files 0600. What a crash left there is swept at launch
// and whenever the vault locks; a file still being recorded is left alone. Main thread.
namespace RecordingFolder {

// The folder, created when missing; SystemError when it cannot be, or is not a folder of ours.
QString path();

struct File
{
    QString path;
    // Open for reading and writing; the caller closes it.
    int fd = -1;
};

// A new, empty file named by a new UUID with ".m4a", created without following links and counted
// as in use until `release`. SystemError when it cannot be created.
File create();
// The file at `path` is no longer in use; the next sweep removes it if it is still there.
void release(const QString& path);

// Removes everything in the folder but the files in use.
void sweep();
// Sweeps now and after every lock of the vault from here on (once per process).
void sweepNowAndOnLock();

} // namespace RecordingFolder
