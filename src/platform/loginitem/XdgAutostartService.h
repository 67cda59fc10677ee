#pragma once

#include "platform/loginitem/LoginItemService.h"

#include <QString>

// The login item of a freedesktop session: a desktop entry in $XDG_CONFIG_HOME/autostart. The entry
// counts as enabled while it exists and is not marked Hidden=true. There is no approval step.
class XdgAutostartService : public LoginItemService
{
public:
    // `id`: the entry's file name without ".desktop"; `executable`: the program the session starts.
    XdgAutostartService(QString id, QString name, QString executable);

    // Read from the environment at each call, so a changed XDG_CONFIG_HOME applies.
    QString entryPath() const;

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    // The program path as one argument of an Exec line, quoted and escaped as desktop entries need.
    static QString execArgument(const QString& program);

private:
    QString m_id;
    QString m_name;
    QString m_executable;
};
