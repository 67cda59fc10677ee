#include "app/shell/AppModel.h"

#include "app/shell/ClipboardService.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "services/link/LinkService.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QThread>

QString AppModel::Sheet::id() const
{
    switch (m_kind) {
    case Kind::restore:
        return QStringLiteral("restore");
    case Kind::backup:
        return QStringLiteral("backup");
    case Kind::checkBackup:
        return QStringLiteral("checkBackup");
    case Kind::transfer:
        return QStringLiteral("transfer");
    }
    return {};
}

AppModel::AppModel(VaultKeyStore& keyStore, SystemEvents& events, IdleTime& idleTime, Settings& settings,
                   ClipboardService& clipboard, WindowSystem& windowSystem, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_lock(keyStore, events, idleTime, settings, clipboard)
    , m_clipboard(clipboard)
    , m_toasts(settings)
    , m_quickAccess(windowSystem, settings)
{
    const std::optional<QString> saved = m_settings.string(selectedSectionKey);
    const std::optional<VaultSection> section = saved ? vaultSectionFromRawValue(*saved) : std::nullopt;
    m_selection = SidebarSelection::vault(section.value_or(VaultSection::passwords));
    m_showsMenuBarExtra = m_settings.boolean(SettingsKey::showsMenuBarExtra);

    // A restore wrote new audio lists behind the library's back.
    connect(&VaultEvents::shared(), &VaultEvents::audioLibraryDidChange, this, [this] { m_audio.reload(); });
}

AppModel::~AppModel() = default;

void AppModel::setLink(std::unique_ptr<LinkService> link)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (link.get() == m_link.get())
        return;
    m_link = std::move(link);
    emit linkChanged();
}

void AppModel::setSelection(const SidebarSelection& selection)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const bool changed = selection != m_selection;
    m_selection = selection;
    persistSelection();
    if (changed)
        emit selectionChanged();
}

void AppModel::setSheet(const std::optional<Sheet>& sheet)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (sheet == m_sheet)
        return;
    m_sheet = sheet;
    emit sheetChanged();
}

void AppModel::setShowsMenuBarExtra(bool shows)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_settings.setValue(SettingsKey::showsMenuBarExtra, shows);
    if (shows == m_showsMenuBarExtra)
        return;
    m_showsMenuBarExtra = shows;
    emit showsMenuBarExtraChanged();
}

void AppModel::persistSelection()
{
    m_settings.setValue(selectedSectionKey, rawValue(m_selection.section()));
}

void AppModel::toggleQuickAccess()
{
    if (m_quickAccess.isVisible())
        m_quickAccess.close();
    else
        m_quickAccess.show(QString());
}
