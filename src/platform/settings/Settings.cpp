#include "platform/settings/Settings.h"

#include <QStandardPaths>

namespace {

std::unique_ptr<Settings>& standardInstance()
{
    static std::unique_ptr<Settings> instance;
    return instance;
}

} // namespace

Settings::Settings(const QString& iniPath)
    : m_store(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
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
    const QVariant v = value(key);
    bool ok = false;
    const qint64 whole = v.toLongLong(&ok);
    if (ok)
        return whole;
    // "1.0" or 1.5 as stored by hand: whole part, as a number setting is read elsewhere.
    const double real = v.toDouble(&ok);
    return ok ? static_cast<qint64>(real) : 0;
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
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        return ok && number != 0;
    }
    return v.toBool();
}

double Settings::real(const QString& key) const
{
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? d : 0.0;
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
    m_store->setValue(key, value);
}

void Settings::remove(const QString& key)
{
    m_store->remove(key);
}

void Settings::sync()
{
    m_store->sync();
}
