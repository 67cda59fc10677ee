#include "platform/loginitem/LoginItemService.h"

#include <QCoreApplication>

LoginItemError::LoginItemError(Code code, QString reason)
    : Error("LoginItemError", code)
    , m_reason(std::move(reason))
{
}

QString LoginItemError::localizedDescription() const
{
    const QString what = code() == registerFailed
        ? QCoreApplication::translate("LoginItemError", "Moravelle could not be added to the login items.")
        : QCoreApplication::translate("LoginItemError", "Moravelle could not be removed from the login items.");
    return m_reason.isEmpty() ? what : what + QLatin1Char(' ') + m_reason;
}
