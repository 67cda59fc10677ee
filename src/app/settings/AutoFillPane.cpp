#include "app/settings/AutoFillPane.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/settings/SettingsSection.h"
#include "credentials/store/AutoFillSync.h"
#include "vault/lifecycle/VaultLockService.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

AutoFillPane::AutoFillPane(VaultLockService& lock, AutoFillSync& autoFill, QWidget* parent)
    : QWidget(parent)
    , m_lock(lock)
    , m_autoFill(autoFill)
{
    setObjectName(QStringLiteral("autoFillPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* main = new SettingsSection;
    auto* mainRow = new QWidget;
    auto* mainLayout = new QVBoxLayout(mainRow);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(4);
    m_switch = new QCheckBox(tr("Password AutoFill"));
    m_caption = SettingsSection::caption(tr("Fill your saved usernames, passwords and two-factor codes in your "
                                            "browser and other apps. Moravelle asks for your login password every "
                                            "time it fills."));
    m_lockedHint = SettingsSection::caption(tr("Unlock Moravelle to change AutoFill."));
    m_error = SettingsSection::caption(QString(), Palette::danger());
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QWidget* widget : { static_cast<QWidget*>(m_switch), static_cast<QWidget*>(m_caption),
                             static_cast<QWidget*>(m_lockedHint), static_cast<QWidget*>(m_error) })
        mainLayout->addWidget(widget);
    main->addRow(mainRow);
    layout->addWidget(main);

    // No desktop offers a settings page for AutoFill providers, so this section only reports what
    // the host says; there is nothing to open.
    m_system = new SettingsSection(tr("System"));
    auto* systemRow = new QWidget;
    auto* systemLayout = new QHBoxLayout(systemRow);
    systemLayout->setContentsMargins(0, 0, 0, 0);
    m_systemSymbol = new QLabel;
    m_systemStatus = new QLabel;
    m_systemStatus->setWordWrap(true);
    systemLayout->addWidget(m_systemSymbol, 0, Qt::AlignTop);
    systemLayout->addWidget(m_systemStatus, 1);
    m_system->addRow(systemRow);
    layout->addWidget(m_system);

    m_websites = new SettingsSection(tr("Websites"));
    m_websitesCaption = SettingsSection::caption(tr("Moravelle offers a login on its website. Well-known services "
                                                    "are matched automatically; set the website for any other login "
                                                    "in its editor."));
    m_websites->addRow(m_websitesCaption);
    layout->addWidget(m_websites);
    layout->addStretch(1);

    connect(m_switch, &QCheckBox::clicked, this, &AutoFillPane::switchClicked);
    connect(&m_autoFill, &AutoFillSync::isEnabledChanged, this, &AutoFillPane::refresh);
    connect(&m_autoFill, &AutoFillSync::isEnabledInSystemChanged, this, &AutoFillPane::refresh);
    connect(&m_autoFill, &AutoFillSync::errorMessageChanged, this, &AutoFillPane::refresh);
    connect(&m_lock, &VaultLockService::stateChanged, this, &AutoFillPane::refresh);
    // Coming back from the desktop's settings shows the host's new state without any action.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_autoFill.refreshSystemState();
    });
    connect(&Appearance::shared(), &Appearance::changed, this, &AutoFillPane::applyColours);
    applyColours();
    refresh();
}

void AutoFillPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_autoFill.refreshSystemState();
}

void AutoFillPane::switchClicked(bool on)
{
    if (!on) {
        m_autoFill.disable();
        refresh();
        return;
    }
    m_working = true;
    refresh();
    // Runs on even when the settings window closes meanwhile; the next pane shows the result.
    QTimer::singleShot(0, &m_autoFill, [autoFill = &m_autoFill, pane = QPointer<AutoFillPane>(this)] {
        autoFill->enable();
        if (pane) {
            pane->m_working = false;
            pane->refresh();
        }
    });
}

void AutoFillPane::refresh()
{
    const bool unlocked = m_lock.state() == VaultLockService::State::unlocked;
    const bool enabled = m_autoFill.isEnabled();
    // While an enable runs the switch keeps the user's "on" until the coordinator answers.
    if (!m_working)
        m_switch->setChecked(enabled);
    m_switch->setEnabled(!m_working && unlocked);
    m_lockedHint->setVisible(!unlocked);
    const QString error = m_autoFill.errorMessage();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());

    m_system->setVisible(enabled);
    m_websites->setVisible(enabled);
    m_systemStatus->setText(m_autoFill.isEnabledInSystem()
                                ? tr("Moravelle is turned on as this computer's AutoFill provider.")
                                : tr("No AutoFill host on this computer offers Moravelle's logins yet."));
    applyColours();
}

void AutoFillPane::applyColours()
{
    const bool inSystem = m_autoFill.isEnabledInSystem();
    const QColor status = inSystem ? Palette::interfaceAccent() : Palette::warning();
    QPalette palette = m_systemStatus->palette();
    palette.setColor(QPalette::WindowText, status);
    m_systemStatus->setPalette(palette);
    m_systemSymbol->setPixmap(
        Symbols::pixmap(inSystem ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"),
                        13, status, devicePixelRatioF()));
}
