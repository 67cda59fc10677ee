#include "platform/process/ProcessDumps.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace ProcessDumps {

QStringList disable()
{
    QStringList failures;
    const auto failed = [&](const char* what) {
        const int error = errno;
        failures.append(QLatin1String(what) + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(error)));
    };
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        failed("could not make the process non-dumpable");
    const rlimit none { 0, 0 };
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        failed("could not turn off core files");
    return failures;
}

} // namespace ProcessDumps
