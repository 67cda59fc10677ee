#include "app/settings/DocumentsPane.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "vault/records/DocumentReminderOption.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <optional>

DocumentsPane::DocumentsPane(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("documentsPane"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QGroupBox(this);
    auto* formLayout = new QFormLayout(form);
    m_picker = new QComboBox(form);
    for (DocumentReminderOption::Value option : DocumentReminderOption::allCases)
        m_picker->addItem(DocumentReminderOption(option).label(), DocumentReminderOption(option).days());
    formLayout->addRow(tr("Default expiry reminder"), m_picker);
    m_caption = new QLabel(tr("Reminders say only \"Open Moravelle to view this private reminder\", so no document "
                              "details appear in your notifications."),
                           form);
    m_caption->setFont(systemFont(11));
    m_caption->setWordWrap(true);
    formLayout->addRow(m_caption);
    layout->addWidget(form);
    layout->addStretch(1);

    // A stored value that is no option shows no choice and stays as it is until the user picks one.
    const auto stored = m_settings.wholeNumber(SettingsKey::defaultDocumentReminder);
    m_picker->setCurrentIndex(stored ? m_picker->findData(*stored) : -1);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_settings.setValue(SettingsKey::defaultDocumentReminder, m_picker->itemData(index).toLongLong());
    });
    connect(&Appearance::shared(), &Appearance::changed, this, &DocumentsPane::applyColours);
    applyColours();
}

void DocumentsPane::applyColours()
{
    m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
}
