#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One file's whole content, already decrypted, on its way to a file the user chose.
struct ExportFile
{
    QByteArray data;

    // Content types, as MIME types: what an export can read, and what it can be written as.
    static QStringList readableContentTypes();
    static QStringList writableContentTypes();

    // The content of a regular file; empty data for anything else (a folder). SystemError when a
    // regular file cannot be read.
    static ExportFile read(const QString& path);
    // Writes exactly `data` to the path, replacing any file there in one step.
    void write(const QString& path) const;
};
