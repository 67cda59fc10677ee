#include "app/settings/DocumentsPane.h"

#include "app/settings/SettingsSection.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "vault/records/DocumentReminderOption.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <optional>

DocumentsPane::DocumentsPane(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("documentsPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection;
    m_picker = new QComboBox;
    for (DocumentReminderOption::Value option : DocumentReminderOption::allCases)
        m_picker->addItem(DocumentReminderOption(option).label(), DocumentReminderOption(option).days());
    section->addRow(SettingsSection::withCaption(
        SettingsSection::labelledRow(new QLabel(tr("Default expiry reminder")), m_picker),
        SettingsSection::caption(tr("Reminders say only \"Open Moravelle to view this private reminder\", so no "
                                    "document details appear in your notifications."))));
    layout->addWidget(section);
    layout->addStretch(1);

    // A stored value that is no option shows no choice and stays as it is until the user picks one.
    const auto stored = m_settings.wholeNumber(SettingsKey::defaultDocumentReminder);
    m_picker->setCurrentIndex(stored ? m_picker->findData(*stored) : -1);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_settings.setValue(SettingsKey::defaultDocumentReminder, m_picker->itemData(index).toLongLong());
    });
}
