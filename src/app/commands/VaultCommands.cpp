/*
 * Builds the File, View and Vault menus and keeps each item's enabled state in step with the lock
 * and the focused screen. Items fall into two groups: those that run a closure of the focused
 * screen, found through a pointer to a VaultActions field, and those that act on the app model,
 * the lock service or the application. Lock changes, focus changes and opening a menu all lead to
 * update, which reads the state anew. An event filter on the application adds a second path to the
 * lock item.
 */
#include "app/commands/VaultCommands.h"

#include "app/shell/AppModel.h"
#include "app/shell/lock/LockViewModel.h"
#include "vault/lifecycle/VaultLockService.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace {

// Reuses a menu already on the bar, so that File and View are not doubled. The whole title is
// compared, including the & that marks its mnemonic.
QMenu* menuNamed(QMenuBar* bar, const QString& title)
{
    for (QAction* action : bar->actions()) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return bar->addMenu(title);
}

} // namespace

// The menus own the actions and m_actions only points to them, so the menus must outlive any use
// of this object. The app model and lock service are held by reference and must outlive it too.
VaultCommands::VaultCommands(AppModel& app, VaultLockService& lockService, QMenuBar* menuBar, ActionsSource actions,
                             QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_lock(lockService)
    , m_source(actions ? std::move(actions) : [] { return FocusedVaultActions::shared().current(); })
{
    QMenu* file = menuNamed(menuBar, tr("&File"));
    addClosure(file, newItem, tr("New Item"), QKeySequence(Qt::CTRL | Qt::Key_N), &VaultActions::newItem);
    addClosure(file, importFiles, tr("Import Files…"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_I),
               &VaultActions::importFiles);
    file->addSeparator();
    // Choosing one of these only sets the model's sheet.
    connect(add(file, backUp, tr("Back Up Vault…")), &QAction::triggered, this,
            [this] { m_app.setSheet(AppModel::Sheet::backup()); });
    connect(add(file, restore, tr("Restore from Backup…")), &QAction::triggered, this,
            [this] { m_app.setSheet(AppModel::Sheet::restore()); });
    connect(add(file, checkBackup, tr("Check a Backup…")), &QAction::triggered, this,
            [this] { m_app.setSheet(AppModel::Sheet::checkBackup()); });
    file->addSeparator();
    connect(add(file, transfer, tr("iPhone…"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_T)), &QAction::triggered,
            this, [this] { m_app.setSheet(AppModel::Sheet::transfer()); });
    file->addSeparator();
    // Added without a handler, unlike its neighbours: its owner must connect it, or choosing it
    // does nothing.
    add(file, openSettings, tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    file->addSeparator();
    // Qt's own quit: the windows close, the event loop ends, and the application locks the vault
    // on its way out.
    connect(add(file, quit, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)), &QAction::triggered, this,
            [] { QCoreApplication::quit(); });

    QMenu* view = menuNamed(menuBar, tr("&View"));
    for (const VaultSection section : allVaultSections) {
        // The sequence is parsed from text, so keyEquivalent must return a key name that
        // QKeySequence understands after "Ctrl+".
        const QKeySequence key(QStringLiteral("Ctrl+") + keyEquivalent(section));
        connect(add(view, sectionCommand(section), title(section), key), &QAction::triggered, this,
                [this, section] { m_app.setSelection(SidebarSelection::vault(section)); });
    }
    view->addSeparator();

    QMenu* vault = menuBar->addMenu(tr("Vault"));
    addClosure(vault, edit, tr("Edit Item"), QKeySequence(Qt::CTRL | Qt::Key_E), &VaultActions::edit);
    vault->addSeparator();
    addClosure(vault, copyPassword, tr("Copy Password"), QKeySequence(Qt::CTRL | Qt::Key_C),
               &VaultActions::copyPassword);
    addClosure(vault, copyUsername, tr("Copy Username"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C),
               &VaultActions::copyUsername);
    addClosure(vault, copyCode, tr("Copy Two-Factor Code"), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_C),
               &VaultActions::copyCode);
    vault->addSeparator();
    addClosure(vault, togglePlayback, tr("Play/Pause"), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_P),
               &VaultActions::togglePlayback);
    addClosure(vault, skipBackward, tr("Back 15 Seconds"), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_Left),
               &VaultActions::skipBackward);
    addClosure(vault, skipForward, tr("Forward 15 Seconds"), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_Right),
               &VaultActions::skipForward);
    addClosure(vault, toggleRecordingPause, tr("Pause or Resume Recording"),
               QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_R), &VaultActions::toggleRecordingPause);
    vault->addSeparator();
    addClosure(vault, moveToTrash, tr("Move to Recently Deleted"), QKeySequence(Qt::CTRL | Qt::Key_Backspace),
               &VaultActions::moveToTrash);
    vault->addSeparator();
    connect(add(vault, lock, tr("Lock Moravelle"), LockViewModel::lockShortcut()), &QAction::triggered, this,
            [this] { m_lock.lock(); });

    // Installed on the application, so eventFilter sees the events of all its main-thread objects,
    // not just one window's. The lock action must exist by now, because the filter uses it without
    // a null check.
    QCoreApplication::instance()->installEventFilter(this);

    // Shortcuts work without a menu being opened, and a disabled action ignores its shortcut, so
    // these signals must keep the state current between openings.
    connect(&m_lock, &VaultLockService::stateChanged, this, &VaultCommands::update);
    connect(&FocusedVaultActions::shared(), &FocusedVaultActions::changed, this, &VaultCommands::update);
    // A menu opened by the mouse shows the state of this moment.
    for (QMenu* menu : { file, view, vault })
        connect(menu, &QMenu::aboutToShow, this, &VaultCommands::update);
    // Sets the first state. It must follow the last add, since update expects an action for each
    // command it visits.
    update();
}

// Ties each section to its own command, so the View menu can be filled by a loop over the
// sections.
VaultCommands::Command VaultCommands::sectionCommand(VaultSection section)
{
    switch (section) {
    case VaultSection::passwords:
        return showPasswords;
    case VaultSection::codes:
        return showCodes;
    case VaultSection::notes:
        return showNotes;
    case VaultSection::audio:
        return showAudio;
    case VaultSection::documents:
        return showDocuments;
    case VaultSection::photos:
        return showPhotos;
    }
    return showPasswords;
}

// Makes the action, with the menu as its parent, and records it under its command for update,
// eventFilter and callers. An empty key leaves the item without a shortcut.
QAction* VaultCommands::add(QMenu* menu, Command command, const QString& title, const QKeySequence& key)
{
    auto* action = new QAction(title, menu);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // Keys work from every window of the application, as the menu bar's would.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    menu->addAction(action);
    m_actions.insert(command, action);
    return action;
}

// Adds an item whose work is chosen by field, not by a stored closure. For example, Ctrl+Shift+C
// triggers copyUsername, whose member is &VaultActions::copyUsername; the handler fetches the
// current actions and calls that field, so the same item serves whichever screen has the focus.
void VaultCommands::addClosure(QMenu* menu, Command command, const QString& title, const QKeySequence& key,
                               std::function<void()> VaultActions::*member)
{
    // Lets update test the same field that the handler will call.
    m_members.insert(command, member);
    connect(add(menu, command, title, key), &QAction::triggered, this, [this, command, member] {
        // The lock state is asked for again at the moment of choice, since the enabled state dates
        // from the last update.
        if ((command == newItem || command == importFiles) && !isUnlocked())
            return;
        // Read again: the screen may have changed since the menu was built.
        const std::optional<VaultActions> actions = m_source();
        // The local copy keeps the closure alive while it runs, even if it makes its screen
        // withdraw its actions. No screen or an empty field ends in doing nothing.
        if (!actions || !((*actions).*member))
            return;
        ((*actions).*member)();
    });
}

bool VaultCommands::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches a widget only when no shortcut took it. For the lock key that happens
    // while a sheet or prompt blocks the menu bar's window; the vault must lock from there too.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // The keypad flag is removed, because it would make an otherwise equal combination differ
        // from the shortcut.
        const auto* press = static_cast<QKeyEvent*>(event);
        QAction* lockAction = m_actions.value(lock);
        const QKeyCombination pressed(press->modifiers() & ~Qt::KeypadModifier, Qt::Key(press->key()));
        // Once the vault is locked the action is disabled, and the key goes on to the widget as
        // usual.
        if (lockAction->isEnabled() && QKeySequence(pressed) == lockAction->shortcut()) {
            lockAction->trigger();
            // Consumes the press, so the focused widget does not also act on it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool VaultCommands::isUnlocked() const
{
    return m_lock.state() == VaultLockService::State::unlocked;
}

// Safe to call repeatedly, as it only derives enabled states from the lock and the focused
// actions. The quit and openSettings items are in neither loop and so stay enabled.
void VaultCommands::update()
{
    const bool unlocked = isUnlocked();
    const std::optional<VaultActions> actions = m_source();
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
        // Without a focused screen the field is not read and the item is disabled. A screen that
        // sets only edit enables Edit Item and leaves the other closure items off.
        bool enabled = actions && bool((*actions).*(it.value()));
        // New Item and Import Files need both a closure and an unlocked vault, the same condition
        // that their handler checks.
        if (it.key() == newItem || it.key() == importFiles)
            enabled = enabled && unlocked;
        m_actions.value(it.key())->setEnabled(enabled);
    }
    // These need no focused screen, so the lock state alone decides. Lock is among them because
    // there is nothing to lock unless the vault is unlocked.
    for (const Command command : { backUp, restore, checkBackup, transfer, showPasswords, showCodes, showNotes,
                                   showAudio, showDocuments, showPhotos, lock })
        m_actions.value(command)->setEnabled(unlocked);
}
