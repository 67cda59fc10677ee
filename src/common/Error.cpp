/*
 * Turns failures into text for the user: a generic sentence from domain and code, or, for system
 * errors, one with operation, path and reason.
 */
#include "common/Error.h"

#include <cerrno>
#include <cstring>

// Only the pointer to `domain` is kept, so the text must outlive the error, as a literal does.
Error::Error(const char* domain, int code)
    : m_domain(domain)
    , m_code(code)
    , m_what(std::string(domain) + " error " + std::to_string(code))
{
}

QString Error::localizedDescription() const
{
    return QStringLiteral("The operation couldn’t be completed. (Moravelle.%1 error %2.)")
        .arg(QString::fromLatin1(m_domain))
        .arg(m_code);
}

QString Error::describe(const std::exception& error, const char* domain)
{
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return ours->localizedDescription();
    // Code 0 stands in, and the foreign exception's own what() is not shown.
    return Error(domain, 0).localizedDescription();
}

SystemError::SystemError(const QString& operation, const QString& path, int errorNumber)
    : Error("SystemError", errorNumber)
    , m_operation(operation)
    , m_path(path)
{
}

QString SystemError::localizedDescription() const
{
    // Said plainly: the system's own words name no disk.
    const QString reason = errorNumber() == ENOSPC || errorNumber() == EDQUOT
        ? QStringLiteral("The disk is full")
        : QString::fromLocal8Bit(std::strerror(errorNumber()));
    // One arg() call fills all three places at once, so a “%3” inside a path stays as it is.
    return QStringLiteral("Could not %1 “%2”: %3").arg(m_operation, m_path, reason);
}
