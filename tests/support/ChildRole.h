#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <map>
#include <optional>
#include <string>

// A part that a test program plays in a child process which a test starts (and may kill): the
// program, started with the role's name in MORAVELLE_TEST_CHILD_ROLE, runs that role in place of
// its tests, in the parent's home and folders. A role is a function of the arguments after the
// program's name, returning the exit status; MORAVELLE_CHILD_ROLE(name) defines one.
namespace ChildRole {

using Body = int (*)(const QStringList& arguments);

inline constexpr char variable[] = "MORAVELLE_TEST_CHILD_ROLE";

inline std::map<std::string, Body>& roles()
{
    static std::map<std::string, Body> all;
    return all;
}

inline bool add(const char* name, Body body)
{
    roles()[name] = body;
    return true;
}

inline bool asked()
{
    return !qEnvironmentVariableIsEmpty(variable);
}

// The asked role's exit status; 2 for a role this program does not have.
inline int run()
{
    const auto found = roles().find(qEnvironmentVariable(variable).toStdString());
    if (found == roles().end())
        return 2;
    return found->second(QCoreApplication::arguments().mid(1));
}

// Starts this program in `role` with `arguments`.
inline void start(QProcess& process, const QString& role, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), role);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
}

} // namespace ChildRole

#define MORAVELLE_CHILD_ROLE(name)                                                                                     \
    int name##Role(const QStringList& arguments);                                                                      \
    [[maybe_unused]] const bool name##RoleAdded = ChildRole::add(#name, name##Role);                                   \
    int name##Role(const QStringList& arguments)
