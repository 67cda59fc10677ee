#include "platform/settings/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unique_ptr<Settings>& standardInstance()
{
    static std::unique_ptr<Settings> instance;
    return instance;
}

// The file is read and written as plain "key=value" lines in sections, as Qt's INI format writes
// the values we store, but every value reads as text: Qt's own reader turns "@Variant(...)" into
// whatever its bytes claim, and a claimed length of gigabytes is allocated before it is read.
QString unescapedValue(QStringView text)
{
    QString value;
    const bool quoted = text.startsWith(u'"');
    for (qsizetype i = quoted ? 1 : 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted && c == u'"')
            break;
        if (c != u'\\' || i + 1 == text.size()) {
            value += c;
            continue;
        }
        const QChar next = text[++i];
        value += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next == u't' ? QChar(u'\t') : next;
    }
    return value;
}

QString escapedValue(const QString& value)
{
    QString text;
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\')
            text += u'\\';
        text += c == u'\n' ? QStringLiteral("\\n") : c == u'\r' ? QStringLiteral("\\r") : QString(c);
    }
    // Quoted where the reader would otherwise lose or misread something at the ends (a line that
    // ends in "]" and whose key starts with "[" would read as a section).
    if (text != text.trimmed() || text.startsWith(u'"') || text.startsWith(u';') || text.startsWith(u'#')
        || text.endsWith(u']'))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map)
{
    QString section;
    const QString text = QString::fromUtf8(device.readAll());
    for (const QStringView rawLine : QStringView(text).split(u'\n')) {
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            if (section == QLatin1String("General"))
                section.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        map.insert(section.isEmpty() ? key : section + u'/' + key, unescapedValue(line.mid(equals + 1).trimmed()));
    }
    return true;
}

bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map)
{
    // Keys in a group of their own go into sections after the ungrouped ones.
    QMap<QString, QStringList> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QStringLiteral("General") : it.key().left(slash);
        const QString key = slash < 0 ? it.key() : it.key().mid(slash + 1);
        sections[section] << key + u'=' + escapedValue(it.value().toString());
    }
    QString text;
    const auto writeSection = [&text](const QString& name, const QStringList& lines) {
        text += u'[' + name + QStringLiteral("]\n") + lines.join(u'\n') + QStringLiteral("\n\n");
    };
    if (sections.contains(QStringLiteral("General")))
        writeSection(QStringLiteral("General"), sections.take(QStringLiteral("General")));
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        writeSection(it.key(), it.value());
    return device.write(text.toUtf8()) >= 0;
}

QSettings::Format settingsFormat()
{
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("conf"), readSettingsFile, writeSettingsFile, Qt::CaseSensitive);
    return format;
}

// A finite number, from the text the INI file holds or from a value written in this session.
std::optional<double> readReal(const QVariant& v)
{
    bool ok = false;
    const double number = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<qint64> readInteger(const QVariant& v)
{
    const QString text = v.toString().trimmed();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    // Digits alone that qint64 cannot hold: as a double they might round into its range.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (digits.match(text).hasMatch())
        return std::nullopt;
    // "1.0" or 1.5 as stored by hand: whole part, as a number setting is read elsewhere.
    const std::optional<double> real = readReal(v);
    // 2^63 is exact as a double; anything at or past it has no qint64.
    constexpr double limit = 9223372036854775808.0;
    if (!real || std::trunc(*real) >= limit || std::trunc(*real) < -limit)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(*real));
}

std::optional<bool> readBoolean(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no"))
        return false;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? std::optional(number != 0) : std::nullopt;
}

// The folder of the settings file, and the folders above it that are missing, made for the owner
// alone; an existing folder of ours that others may read is tightened.
void makePrivateFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
        const QByteArray level = slash < 0 ? native : native.left(slash);
        ::mkdir(level.constData(), 0700);
        if (slash < 0)
            break;
    }
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 0077) != 0)
        ::chmod(native.constData(), info.st_mode & 0700);
}

// The file for the owner alone. Qt replaces it keeping its mode, so a file made here, before Qt
// first writes it, keeps this one.
void makePrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
}

} // namespace

Settings::Settings(const QString& iniPath)
    : m_store(std::make_unique<QSettings>(iniPath, settingsFormat()))
{
    makePrivateFolder(QFileInfo(iniPath).path());
    // One the user had before: private from now on, also if nothing is written this time.
    if (QFileInfo::exists(iniPath))
        makePrivateFile(iniPath);
}

Settings& Settings::standard()
{
    auto& instance = standardInstance();
    if (!instance) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        instance = std::make_unique<Settings>(config + QLatin1String("/Moravelle/Moravelle.conf"));
    }
    return *instance;
}

void Settings::resetStandard()
{
    standardInstance().reset();
}

QString Settings::fileName() const
{
    return m_store->fileName();
}

void Settings::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::value(const QString& key) const
{
    if (m_store->contains(key))
        return m_store->value(key);
    return m_defaults.value(key);
}

bool Settings::contains(const QString& key) const
{
    return m_store->contains(key);
}

qint64 Settings::integer(const QString& key) const
{
    if (const std::optional<qint64> stored = readInteger(value(key)))
        return *stored;
    // A value no integer can hold (1e30, nan, text) would otherwise turn a timer off or worse.
    return readInteger(m_defaults.value(key)).value_or(0);
}

std::optional<qint64> Settings::wholeNumber(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 number = v.toString().toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

bool Settings::boolean(const QString& key) const
{
    if (const std::optional<bool> stored = readBoolean(value(key)))
        return *stored;
    return readBoolean(m_defaults.value(key)).value_or(false);
}

double Settings::real(const QString& key) const
{
    if (const std::optional<double> stored = readReal(value(key)))
        return *stored;
    return readReal(m_defaults.value(key)).value_or(0.0);
}

std::optional<QString> Settings::string(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || !v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    makePrivateFile(m_store->fileName());
    m_store->setValue(key, value);
}

void Settings::remove(const QString& key)
{
    makePrivateFile(m_store->fileName());
    m_store->remove(key);
}

void Settings::sync()
{
    m_store->sync();
}
