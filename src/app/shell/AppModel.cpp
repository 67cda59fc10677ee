#include "app/shell/AppModel.h"

#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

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

AppModel::AppModel(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    const std::optional<QString> saved = m_settings.string(selectedSectionKey);
    const std::optional<VaultSection> section = saved ? vaultSectionFromRawValue(*saved) : std::nullopt;
    m_selection = SidebarSelection::vault(section.value_or(VaultSection::passwords));
    m_showsMenuBarExtra = m_settings.boolean(SettingsKey::showsMenuBarExtra);
}

AppModel::~AppModel() = default;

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
