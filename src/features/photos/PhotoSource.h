#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// One picture to import: read only when the import reaches it, on a worker, so that an import of
// many large files never holds them all at once.
struct PhotoSource
{
    // How messages name it: the file's name, or "An item" for dropped or pasted data.
    QString name;
    // Runs on a worker; nothing when the source can no longer be read.
    std::function<std::optional<QByteArray>()> read;
};
