#pragma once

#include "common/Error.h"
#include "services/backup/BackupServiceError.h"

#include <QString>
#include <functional>

// "ok", or the failure of `body` as its domain, case and (for the backup service's own errors)
// payload: one string that a table of cases can expect.
inline QString backupOutcome(const std::function<void()>& body)
{
    try {
        body();
        return QStringLiteral("ok");
    } catch (const BackupServiceError& e) {
        return QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(e.domain())).arg(e.code()).arg(e.payload());
    } catch (const Error& e) {
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(e.domain())).arg(e.code());
    }
}
