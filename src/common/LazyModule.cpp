/*
 * Finds and loads a shared module on the first request for an entry point, then looks symbols up
 * in it. Each resolve takes the mutex and passes through load, which searches the folders once and
 * from then on repeats the remembered result. A failed search is therefore final for the object,
 * even if the file appears later.
 */
#include "common/LazyModule.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

LazyModule::LazyModule(QString fileName)
    : LazyModule(std::move(fileName), defaultFolders())
{
}

LazyModule::LazyModule(QString fileName, QStringList folders)
    : m_fileName(std::move(fileName))
    , m_folders(std::move(folders))
{
}

QStringList LazyModule::defaultFolders()
{
    QStringList folders;
    // The executable's own folder, with or without a QCoreApplication.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!program.isEmpty())
        folders << QFileInfo(program).absolutePath();
    const QString built = QStringLiteral(MORAVELLE_MODULE_DIR);
    if (!folders.contains(built))
        folders << built;
    return folders;
}

QFunctionPointer LazyModule::resolve(const char* name)
{
    // Held through the load as well, so threads arriving meanwhile wait for the one attempt; load
    // takes no lock itself.
    const std::lock_guard lock(m_mutex);
    if (!load())
        return nullptr;
    QFunctionPointer function = m_library.resolve(name);
    // One flag serves the whole object, so after the first missing entry, others return null
    // silently.
    if (!function && !m_warned) {
        m_warned = true;
        qWarning().noquote() << QStringLiteral("The module %1 has no entry point %2: %3")
                                    .arg(m_library.fileName(), QString::fromLatin1(name), m_library.errorString());
    }
    return function;
}

bool LazyModule::load()
{
    if (m_tried)
        return m_loaded;
    m_tried = true;
    QStringList failures;
    for (const QString& folder : std::as_const(m_folders)) {
        const QString path = QDir(folder).filePath(m_fileName);
        if (!QFileInfo::exists(path))
            continue;
        m_library.setFileName(path);
        if (m_library.load()) {
            m_loaded = true;
            return true;
        }
        // Kept while later folders are tried; logged only if none of them loads.
        failures << m_library.errorString();
    }
    m_warned = true;
    if (failures.isEmpty())
        qWarning().noquote() << QStringLiteral("The module %1 was not found in %2")
                                    .arg(m_fileName, m_folders.join(QStringLiteral(", ")));
    else
        qWarning().noquote() << QStringLiteral("The module %1 could not be loaded: %2")
                                    .arg(m_fileName, failures.join(QStringLiteral("; ")));
    return false;
}
