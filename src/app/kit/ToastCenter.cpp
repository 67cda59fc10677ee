#include "app/kit/ToastCenter.h"

#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QLocale>

ToastCenter::ToastCenter(Settings& settings, std::unique_ptr<OneShotTimer> timer, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_dismissTimer(std::move(timer))
{
}

void ToastCenter::show(const QString& message, const QString& systemImage)
{
    // Dropping the pending dismissal first is what keeps an older toast's timer from clearing this one.
    m_dismissTimer->stop();
    setCurrent(Toast { QUuid::createUuid(), message, systemImage });
    m_dismissTimer->start(dismissDelay, [this] { setCurrent(std::nullopt); });
}

void ToastCenter::showCopied(const QString& label)
{
    show(copiedMessage(label, m_settings.integer(SettingsKey::clipboardClearSeconds)), copiedSymbol);
}

QString ToastCenter::copiedMessage(const QString& label, qint64 clearSeconds)
{
    if (clearSeconds < 1)
        return QCoreApplication::translate("ToastCenter", "%1 copied").arg(label);
    return QCoreApplication::translate("ToastCenter", "%1 copied — clears in %2 s")
        .arg(label, QLocale().toString(clearSeconds));
}

void ToastCenter::setCurrent(std::optional<Toast> toast)
{
    if (toast == m_current)
        return;
    m_current = std::move(toast);
    emit currentChanged();
}
