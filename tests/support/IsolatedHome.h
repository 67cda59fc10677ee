#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <utility>
#include <vector>

// HOME and every XDG folder under one root, so that a test, a bench or a program it starts never
// reaches the user's own settings, data or keyring files.
namespace IsolatedHome {

inline std::vector<std::pair<const char*, QString>> variables(const QString& root)
{
    return {
        { "HOME", root },
        { "XDG_DATA_HOME", root + QLatin1String("/.local/share") },
        { "XDG_CONFIG_HOME", root + QLatin1String("/.config") },
        { "XDG_CACHE_HOME", root + QLatin1String("/.cache") },
        { "XDG_STATE_HOME", root + QLatin1String("/.local/state") },
    };
}

// The data folder that `variables` gives, where the application keeps its files.
inline QString dataHome(const QString& root)
{
    return root + QLatin1String("/.local/share");
}

// For this process.
inline void apply(const QString& root)
{
    for (const auto& [name, value] : variables(root))
        qputenv(name, QFile::encodeName(value));
}

// For a program this process starts.
inline void apply(const QString& root, QProcessEnvironment& environment)
{
    for (const auto& [name, value] : variables(root))
        environment.insert(QString::fromLatin1(name), value);
}

} // namespace IsolatedHome
