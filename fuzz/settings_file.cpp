// The settings file is text the user may edit by hand. Every key reads as something usable: numbers
// finite and within their type, whatever the file holds; and what is read, written back, reads the
// same.
#include "FuzzSupport.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <cmath>

namespace {

const QString numberKeys[]
    = { SettingsKey::autoLockSeconds, SettingsKey::clipboardClearSeconds, SettingsKey::photosThumbnailSize,
        SettingsKey::defaultDocumentReminder, SettingsKey::backupReminderDays };
const QString switchKeys[] = { SettingsKey::lockOnSleep, SettingsKey::lockOnWindowClose,
                               SettingsKey::hideFromScreenSharing, SettingsKey::showsMenuBarExtra };

struct Read
{
    QList<qint64> integers;
    QList<double> reals;
    QList<std::optional<qint64>> wholeNumbers;
    QList<bool> switches;
    std::optional<QString> shortcut;

    bool operator==(const Read&) const = default;
};

Read readAll(const Settings& settings)
{
    Read read;
    for (const QString& key : numberKeys) {
        read.integers << settings.integer(key);
        read.reals << settings.real(key);
        read.wholeNumbers << settings.wholeNumber(key);
    }
    for (const QString& key : switchKeys)
        read.switches << settings.boolean(key);
    read.shortcut = settings.string(SettingsKey::quickAccessShortcut);
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzHome() + QStringLiteral("/config/Moravelle/Moravelle.conf");
    QDir().mkpath(fuzzHome() + QStringLiteral("/config/Moravelle"));
    fuzzWriteFile(path, fuzzBytes(data, size));

    Read first;
    {
        Settings settings(path);
        registerDefaultSettings(settings);
        first = readAll(settings);
        for (qsizetype i = 0; i < first.reals.size(); ++i) {
            FUZZ_CHECK(std::isfinite(first.reals[i]));
            // A whole number that reads is the number the integer reading gives.
            if (first.wholeNumbers[i])
                FUZZ_CHECK(*first.wholeNumbers[i] == first.integers[i]);
        }
        for (const QString& key : numberKeys)
            settings.setValue(key, settings.value(key));
        for (const QString& key : switchKeys)
            settings.setValue(key, settings.value(key));
        settings.setValue(SettingsKey::quickAccessShortcut, settings.value(SettingsKey::quickAccessShortcut));
    }
    Settings reopened(path);
    registerDefaultSettings(reopened);
    FUZZ_CHECK(readAll(reopened) == first);
    return 0;
}
