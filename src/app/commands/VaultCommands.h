#pragma once

#include "app/commands/VaultActions.h"
#include "vault/records/VaultSection.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

class AppModel;
class VaultLockService;
class QAction;
class QMenu;
class QMenuBar;

// The application's menu items: new and import, backup, restore and the phone, settings, quitting, the
// sections, and the "Vault" menu. Items that need a screen run the focused screen's actions and are
// disabled where it offers none. Every key sequence belongs to exactly one action; the lock key
// works from every window of the application, dialogs included.
class VaultCommands : public QObject
{
    Q_OBJECT
public:
    enum Command
    {
        newItem,
        importFiles,
        backUp,
        restore,
        checkBackup,
        transfer,
        showPasswords,
        showCodes,
        showNotes,
        showAudio,
        showDocuments,
        showPhotos,
        edit,
        copyPassword,
        copyUsername,
        copyCode,
        togglePlayback,
        skipBackward,
        skipForward,
        toggleRecordingPause,
        moveToTrash,
        lock,
        quit,
        // Its owner connects it to the settings window.
        openSettings,
    };

    using ActionsSource = std::function<std::optional<VaultActions>()>;

    // Adds the menus to `menuBar`. `actions` gives the focused screen's actions, read when the
    // items are updated and again when one is chosen; by default the shared registry.
    VaultCommands(AppModel& app, VaultLockService& lockService, QMenuBar* menuBar, ActionsSource actions = {},
                  QObject* parent = nullptr);

    QAction* action(Command command) const { return m_actions.value(command); }
    QList<QAction*> allActions() const { return m_actions.values(); }
    static Command sectionCommand(VaultSection section);
    // Enables and disables every item from the lock state and the focused actions.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(QMenu* menu, Command command, const QString& title, const QKeySequence& key = {});
    void addClosure(QMenu* menu, Command command, const QString& title, const QKeySequence& key,
                    std::function<void()> VaultActions::*member);
    bool isUnlocked() const;

    AppModel& m_app;
    VaultLockService& m_lock;
    ActionsSource m_source;
    QHash<Command, QAction*> m_actions;
    QHash<Command, std::function<void()> VaultActions::*> m_members;
};
