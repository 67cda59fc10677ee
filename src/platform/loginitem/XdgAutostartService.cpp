#include "platform/loginitem/XdgAutostartService.h"

#include "common/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Hidden=true in the [Desktop Entry] group is how a session is told to skip an entry.
bool isHidden(const QByteArray& contents)
{
    bool inEntry = false;
    for (const QByteArray& raw : contents.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inEntry && equals > 0 && line.left(equals).trimmed() == "Hidden")
            return line.mid(equals + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

XdgAutostartService::XdgAutostartService(QString id, QString name, QString executable)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartService::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + m_id + QStringLiteral(".desktop");
}

LoginItemService::Status XdgAutostartService::status() const
{
    QFile file(entryPath());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return notRegistered;
    return isHidden(file.readAll()) ? notRegistered : enabled;
}

QString XdgAutostartService::execArgument(const QString& program)
{
    // Quoted, with the characters that stay special inside quotes escaped; then every backslash
    // doubled once more because the whole value is a desktop-entry string; % is the field-code sign.
    QString quoted = QStringLiteral("\"");
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("%%"));
}

void XdgAutostartService::registerItem()
{
    if (m_executable.isEmpty())
        throw LoginItemError(LoginItemError::registerFailed, QString());
    for (QChar c : m_executable + m_name) {
        // A line break would end the value and start a line of its own choosing.
        if (c.category() == QChar::Other_Control)
            throw LoginItemError(LoginItemError::registerFailed, QString());
    }
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw LoginItemError(LoginItemError::registerFailed,
                             QCoreApplication::translate("LoginItemError", "The folder %1 could not be created.")
                                 .arg(QFileInfo(path).path()));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                              .arg(m_name, execArgument(m_executable));
    try {
        AtomicFile::write(path, entry.toUtf8(), 0644);
    } catch (const Error& error) {
        throw LoginItemError(LoginItemError::registerFailed, error.localizedDescription());
    }
}

void XdgAutostartService::unregisterItem()
{
    QFile file(entryPath());
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return;
    if (!file.remove())
        throw LoginItemError(LoginItemError::unregisterFailed, file.errorString());
}
