#include "app/settings/SecurityPane.h"

#include "app/commands/GlobalHotKey.h"
#include "app/commands/QuickAccessShortcut.h"
#include "app/commands/SettingsLabels.h"
#include "app/kit/Palette.h"
#include "app/layout/ErrorAlert.h"
#include "app/settings/SettingsSection.h"
#include "app/shell/AppServices.h"
#include "app/shell/lock/LockViewModel.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "platform/windowsystem/WindowSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void setCaptionColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QWidget* labelled(const QString& label, QWidget* content)
{
    return SettingsSection::labelledRow(new QLabel(label), content);
}

QString shortcutLabel(QuickAccessShortcut shortcut)
{
    if (shortcut == QuickAccessShortcut::off)
        return SecurityPane::tr("Off");
    const QKeySequence keys(QKeyCombination(quickAccessModifiers(shortcut), quickAccessKey));
    return keys.toString(QKeySequence::NativeText);
}

} // namespace

SecurityPane::SecurityPane(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_viewModel(m_services.eraseVault)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // Unlocking is the owner's login password through PAM; there is no other way in.
    auto* unlock = new SettingsSection(tr("Unlock"));
    unlock->addRow(SettingsSection::withCaption(
        labelled(tr("Unlock with"), new QLabel(tr("Your login password"))),
        SettingsSection::caption(tr("Moravelle uses your computer's own security: the password you log in with."))));
    layout->addWidget(unlock);

    auto* autoLockSection = new SettingsSection(tr("Auto-Lock"));
    QList<std::pair<QString, QVariant>> autoLock;
    for (qint64 seconds : { 0, 30, 60, 300, 900, -1 })
        autoLock.append({ autoLockLabel(seconds), seconds });
    QComboBox* autoLockPicker = makePicker(SettingsKey::autoLockSeconds, autoLock);
    autoLockPicker->setObjectName(QStringLiteral("autoLockPicker"));
    autoLockSection->addRow(labelled(tr("Lock after inactivity"), autoLockPicker));
    autoLockSection->addRow(
        makeToggle(tr("Lock when the computer sleeps or the screen locks"), SettingsKey::lockOnSleep));
    autoLockSection->addRow(makeToggle(tr("Lock when the main window closes"), SettingsKey::lockOnWindowClose));
    auto* lockRow = new QWidget;
    auto* lockLayout = new QHBoxLayout(lockRow);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    m_lockButton = new QPushButton(tr("Lock"));
    m_lockButton->setObjectName(QStringLiteral("lockButton"));
    connect(m_lockButton, &QPushButton::clicked, this, [this] { m_services.app.lock().lock(); });
    lockLayout->addWidget(m_lockButton);
    QLabel* lockShortcut = SettingsSection::caption(LockViewModel::lockShortcutText());
    lockShortcut->setWordWrap(false);
    lockLayout->addWidget(lockShortcut);
    autoLockSection->addRow(labelled(tr("Lock now"), lockRow));
    layout->addWidget(autoLockSection);

    auto* privacy = new SettingsSection(tr("Privacy"));
    QList<std::pair<QString, QVariant>> clipboard;
    for (qint64 seconds : { 30, 60, 90, 120, 0 })
        clipboard.append({ clipboardClearLabel(seconds), seconds });
    QComboBox* clipboardPicker = makePicker(SettingsKey::clipboardClearSeconds, clipboard);
    clipboardPicker->setObjectName(QStringLiteral("clipboardPicker"));
    privacy->addRow(labelled(tr("Clear copied passwords"), clipboardPicker));
    QCheckBox* hide = makeToggle(tr("Hide Moravelle from screen sharing"), SettingsKey::hideFromScreenSharing);
    const bool canExclude = m_services.windowSystem.canExcludeFromScreenSharing();
    hide->setEnabled(canExclude);
    QLabel* sharingCaption = SettingsSection::caption(
        canExclude ? tr("The window is excluded from screen sharing and recording where the system allows it.")
                   : tr("Not available on this system."));
    sharingCaption->setObjectName(QStringLiteral("screenSharingCaption"));
    privacy->addRow(SettingsSection::withCaption(hide, sharingCaption));
    QList<std::pair<QString, QVariant>> shortcuts;
    for (QuickAccessShortcut shortcut : allQuickAccessShortcuts)
        shortcuts.append({ shortcutLabel(shortcut), rawValue(shortcut) });
    m_shortcutPicker = makePicker(SettingsKey::quickAccessShortcut, shortcuts);
    m_shortcutPicker->setObjectName(QStringLiteral("shortcutPicker"));
    connect(m_shortcutPicker, &QComboBox::activated, this, &SecurityPane::shortcutChosen);
    m_shortcutStatus = SettingsSection::caption(QString());
    m_shortcutStatus->setObjectName(QStringLiteral("shortcutStatus"));
    privacy->addRow(
        SettingsSection::withCaption(labelled(tr("Quick Access shortcut"), m_shortcutPicker), m_shortcutStatus));
    layout->addWidget(privacy);

    auto* danger = new SettingsSection(tr("Danger Zone"));
    m_eraseButton = new QPushButton(tr("Erase All Data\u2026"));
    m_eraseButton->setObjectName(QStringLiteral("eraseButton"));
    SettingsSection::markDestructive(m_eraseButton);
    connect(m_eraseButton, &QPushButton::clicked, this, [this] { m_viewModel.setEraseConfirmationPresented(true); });
    danger->addRow(labelled(tr("Erase all data"), m_eraseButton));
    layout->addWidget(danger);
    layout->addStretch();

    connect(&m_services.app.lock(), &VaultLockService::stateChanged, this, &SecurityPane::updateLockState);
    connect(&m_services.hotKey, &GlobalHotKey::isUnavailableChanged, this, &SecurityPane::updateShortcutStatus);
    // After the caption's own colour change, so a warning keeps its colour.
    connect(&Appearance::shared(), &Appearance::changed, this, &SecurityPane::updateShortcutStatus);
    connect(&m_viewModel, &SettingsViewModel::isEraseConfirmationPresentedChanged, this,
            &SecurityPane::presentConfirmation);
    connect(&m_viewModel, &SettingsViewModel::errorMessageChanged, this, &SecurityPane::presentAlert);
    updateLockState();
    updateShortcutStatus();
}

SecurityPane::~SecurityPane() = default;

QComboBox* SecurityPane::makePicker(const QString& key, const QList<std::pair<QString, QVariant>>& choices)
{
    auto* picker = new QComboBox;
    for (const auto& [label, value] : choices)
        picker->addItem(label, value);
    const bool isText = choices.first().second.typeId() == QMetaType::QString;
    const QVariant stored = m_services.settings.value(key);
    int index = -1;
    if (isText) {
        if (stored.isValid())
            index = picker->findData(stored.toString());
    } else if (const std::optional<qint64> number = m_services.settings.wholeNumber(key)) {
        index = picker->findData(*number);
    }
    // A value no choice matches shows no selection and stays stored as it is.
    picker->setCurrentIndex(index);
    connect(picker, &QComboBox::activated, this,
            [this, picker, key](int chosen) { m_services.settings.setValue(key, picker->itemData(chosen)); });
    return picker;
}

QCheckBox* SecurityPane::makeToggle(const QString& text, const QString& key)
{
    auto* toggle = new QCheckBox(text);
    toggle->setChecked(m_services.settings.boolean(key));
    connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) { m_services.settings.setValue(key, on); });
    return toggle;
}

void SecurityPane::shortcutChosen()
{
    const QuickAccessShortcut shortcut = storedQuickAccessShortcut(m_services.settings);
    QPointer<AppServices> app(&m_services.app);
    m_services.hotKey.registerShortcut(shortcut, [app] {
        if (app)
            app->quickAccess().toggle();
    });
    updateShortcutStatus();
}

void SecurityPane::updateLockState()
{
    const bool unlocked = m_services.app.lock().state() == VaultLockService::State::unlocked;
    m_lockButton->setEnabled(unlocked);
    m_eraseButton->setEnabled(unlocked);
}

void SecurityPane::updateShortcutStatus()
{
    if (!m_services.hotKey.isUnavailable()) {
        m_shortcutStatus->setText(tr("Search your passwords and copy a password, username or code from any app."));
        setCaptionColour(m_shortcutStatus, Palette::secondary());
        return;
    }
    const bool canGrab = !m_services.canGrabKeys || m_services.canGrabKeys();
    m_shortcutStatus->setText(canGrab ? tr("Another app is using this shortcut. Choose a different one.")
                                      : tr("This desktop doesn't let apps take a shortcut that works everywhere. "
                                           "Open Quick Access from the tray icon instead."));
    setCaptionColour(m_shortcutStatus, Palette::danger());
}

void SecurityPane::presentConfirmation()
{
    if (!m_viewModel.isEraseConfirmationPresented()) {
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    const QString title = tr("Erase everything in Moravelle on this computer?");
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Cancel, this);
    box->setInformativeText(tr("All passwords, codes, notes, documents, photos and recordings on this computer are "
                               "deleted, and the vault key is removed. Make a backup first if you want to keep "
                               "anything. This can't be undone."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("eraseConfirmation"));
    QPushButton* erase = box->addButton(tr("Erase All Data"), QMessageBox::DestructiveRole);
    box->setDefaultButton(QMessageBox::Cancel);
    ErrorAlert::fitTitle(*box);
    connect(box, &QMessageBox::finished, this, [this, box, erase] {
        const bool confirmed = box->clickedButton() == erase;
        m_confirmation = nullptr;
        m_viewModel.setEraseConfirmationPresented(false);
        if (confirmed)
            m_viewModel.eraseAllData(m_services.context, m_services.app);
    });
    m_confirmation = box;
    box->open();
}

void SecurityPane::presentAlert()
{
    if (m_viewModel.errorMessage().isNull()) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert) {
        m_alert->setInformativeText(m_viewModel.errorMessage());
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, tr("Couldn't Erase Data"), tr("Couldn't Erase Data"),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("eraseErrorAlert"));
    box->setInformativeText(m_viewModel.errorMessage());
    ErrorAlert::fitTitle(*box);
    connect(box, &QMessageBox::finished, this, [this] {
        m_alert = nullptr;
        m_viewModel.setErrorMessage(QString());
    });
    m_alert = box;
    box->open();
}
