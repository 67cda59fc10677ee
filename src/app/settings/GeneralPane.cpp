#include "app/settings/GeneralPane.h"

#include "app/commands/LoginItem.h"
#include "app/kit/Palette.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppModel.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVBoxLayout>

GeneralPane::GeneralPane(AppModel& app, QWidget* parent)
    : GeneralPane(app, LoginItem::systemService(), {}, parent)
{
}

GeneralPane::GeneralPane(AppModel& app, std::shared_ptr<LoginItemService> loginItems,
                         std::function<bool()> trayAvailable, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_loginItem(std::make_unique<LoginItem>(std::move(loginItems)))
    , m_trayAvailable(trayAvailable ? std::move(trayAvailable)
                                    : [] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(makeLoginSection());
    layout->addWidget(makeTraySection());
    // No updates group: it belongs only while an updater runs, and AppUpdater never runs on Linux.
    layout->addWidget(makePairedDevicesSection());
    layout->addStretch(1);

    connect(m_loginItem.get(), &LoginItem::isEnabledChanged, this, &GeneralPane::updateLoginRows);
    connect(m_loginItem.get(), &LoginItem::needsApprovalChanged, this, &GeneralPane::updateLoginRows);
    connect(m_loginItem.get(), &LoginItem::errorMessageChanged, this, &GeneralPane::updateLoginRows);
    connect(&m_app, &AppModel::showsMenuBarExtraChanged, this, &GeneralPane::updateTrayRows);
    connect(&m_app.lock(), &VaultLockService::stateChanged, this, &GeneralPane::updateTransferButton);
    // After the captions' own colour change, so the status keeps its warning or danger colour.
    connect(&Appearance::shared(), &Appearance::changed, this, &GeneralPane::updateLoginRows);
    updateLoginRows();
    updateTrayRows();
    updateTransferButton();
}

GeneralPane::~GeneralPane() = default;

QWidget* GeneralPane::makeLoginSection()
{
    auto* section = new SettingsSection;
    m_loginToggle = new QCheckBox(tr("Open Moravelle at login"));
    // The toggle then shows what the desktop reports, not what was asked.
    connect(m_loginToggle, &QCheckBox::clicked, this, [this](bool checked) {
        m_loginItem->setEnabled(checked);
        updateLoginRows();
    });

    m_loginStatus = SettingsSection::caption(QString());
    m_openLoginItems = new QPushButton(tr("Open Login Items…"));
    // XDG autostart never holds an entry for approval; should a desktop do so, its entries are here.
    connect(m_openLoginItems, &QPushButton::clicked, this, [] {
        const QString folder
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    auto* status = SettingsSection::labelledRow(m_loginStatus, m_openLoginItems);
    section->addRow(m_loginToggle);
    section->addRow(status);
    return section;
}

QWidget* GeneralPane::makeTraySection()
{
    auto* section = new SettingsSection;
    m_trayToggle = new QCheckBox(tr("Show Moravelle in the system tray"));
    connect(m_trayToggle, &QCheckBox::clicked, this, [this](bool checked) { m_app.setShowsMenuBarExtra(checked); });
    auto* row = SettingsSection::withCaption(
        m_trayToggle,
        SettingsSection::caption(tr("Find a password or code and copy it without opening the main window. "
                                    "Moravelle keeps running in the system tray when its window is closed.")));
    m_noTray = SettingsSection::caption(
        tr("This desktop has no system tray, so there is nowhere to show Moravelle's icon."), Palette::warning());
    row->layout()->addWidget(m_noTray);
    section->addRow(row);
    return section;
}

QWidget* GeneralPane::makePairedDevicesSection()
{
    auto* section = new SettingsSection(tr("Paired iPhones"));
    if (m_app.link()) {
        // The device link keeps no pairings yet, so no phone can be paired and none is listed.
        auto* none = SettingsSection::caption(tr("No iPhone is paired yet."));
        none->setFont(font());
        section->addRow(none);
        m_transfer = new QPushButton(tr("Pair iPhone…"));
        connect(m_transfer, &QPushButton::clicked, this,
                [this] { SettingsWindow::showSheetInMainWindow(m_app, AppModel::Sheet::transfer()); });
        section->addRow(SettingsSection::labelledRow(new QLabel(tr("Send or receive the vault")), m_transfer));
    }
    section->addRow(SettingsSection::caption(tr("A paired iPhone connects to this computer over the local network "
                                                "whenever Moravelle is open and unlocked on both.")));
    return section;
}

void GeneralPane::updateLoginRows()
{
    m_loginToggle->setChecked(m_loginItem->isEnabled());
    QColor colour = Palette::secondary();
    QString text;
    if (m_loginItem->needsApproval()) {
        text = tr("Allow Moravelle in System Settings to finish turning this on.");
        colour = Palette::warning();
    } else if (m_loginItem->errorMessage()) {
        text = *m_loginItem->errorMessage();
        colour = Palette::danger();
    } else {
        text = tr("Moravelle starts locked when you log in, so Quick Access and the tray icon are ready without "
                  "opening it first.");
    }
    m_loginStatus->setText(text);
    QPalette palette = m_loginStatus->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_loginStatus->setPalette(palette);
    m_openLoginItems->setVisible(m_loginItem->needsApproval());
}

void GeneralPane::updateTrayRows()
{
    // Without a tray the icon counts as off, whatever the setting says.
    const bool available = m_trayAvailable();
    m_trayToggle->setEnabled(available);
    m_trayToggle->setChecked(available && m_app.showsMenuBarExtra());
    m_noTray->setVisible(!available);
}

void GeneralPane::updateTransferButton()
{
    if (!m_transfer)
        return;
    m_transfer->setEnabled(m_app.lock().state() == VaultLockService::State::unlocked);
}

void GeneralPane::showEvent(QShowEvent* event)
{
    // A change made elsewhere while the window was closed shows up.
    m_loginItem->refresh();
    updateLoginRows();
    updateTrayRows();
    QWidget::showEvent(event);
}
