#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

// The application's user settings: a file of "key=value" lines in sections (as Qt's INI format
// writes them) under the XDG config folder, whose values are read as text, never as serialised
// data; with a table of registered defaults that a key reads until a value is written to it. A key without a stored
// value and without a registered default reads as the empty value of its type (0, false, "").
class Settings
{
public:
    explicit Settings(const QString& iniPath);

    // The process-wide settings at $XDG_CONFIG_HOME/Moravelle/Moravelle.conf, made on first use.
    static Settings& standard();
    // Drops the process-wide instance so that the next `standard()` reads the environment again.
    static void resetStandard();

    QString fileName() const;

    // Registered defaults are kept in memory only, never written to the file.
    void registerDefaults(const QVariantMap& defaults);

    // Stored value, else registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const; // a stored value only

    // A stored value that cannot be read as the asked type (for numbers: not finite, not a number
    // or out of the type's range) reads as the registered default; without one, as 0 or false.
    qint64 integer(const QString& key) const;
    double real(const QString& key) const;
    bool boolean(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    // Only a value written exactly as a whole number: for pickers, where anything else matches
    // no choice. Nothing when absent too.
    std::optional<qint64> wholeNumber(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to disk now (they are also written when the object goes away).
    void sync();

private:
    std::unique_ptr<QSettings> m_store;
    QVariantMap m_defaults;
};
