#include "app/settings/GeneralPane.h"

#include "app/commands/LoginItem.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "common/DateStyle.h"
#include "platform/keychain/KeychainError.h"
#include "services/link/LinkService.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVBoxLayout>

GeneralPane::GeneralPane(AppModel& app, AppServices& services, QWidget* parent)
    : GeneralPane(app, services, LoginItem::systemService(), {}, parent)
{
}

GeneralPane::GeneralPane(AppModel& app, AppServices& services, std::shared_ptr<LoginItemService> loginItems,
                         std::function<bool()> trayAvailable, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_services(services)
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
    m_pairedDevices = makePairedDevicesSection();
    layout->addWidget(m_pairedDevices);
    layout->addStretch(1);

    connect(m_loginItem.get(), &LoginItem::isEnabledChanged, this, &GeneralPane::updateLoginRows);
    connect(m_loginItem.get(), &LoginItem::needsApprovalChanged, this, &GeneralPane::updateLoginRows);
    connect(m_loginItem.get(), &LoginItem::errorMessageChanged, this, &GeneralPane::updateLoginRows);
    connect(&m_app, &AppModel::showsMenuBarExtraChanged, this, &GeneralPane::updateTrayRows);
    connect(&m_services.lock(), &VaultLockService::stateChanged, this, &GeneralPane::updateTransferButton);
    observeLink();
    connect(&m_services, &AppServices::linkChanged, this, [this] {
        observeLink();
        rebuildPairedDevices();
    });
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
    if (LinkService* link = m_services.link()) {
        if (link->pairings().isEmpty()) {
            auto* none = SettingsSection::caption(tr("No iPhone is paired yet."));
            none->setFont(font());
            section->addRow(none);
        }
        for (const PairedDevice& device : link->pairings())
            section->addRow(makeDeviceRow(*link, device));
        if (!m_forgetError.isEmpty())
            section->addRow(SettingsSection::caption(m_forgetError, Palette::danger()));
        m_transfer = new QPushButton(link->pairings().isEmpty() ? tr("Pair iPhone…") : tr("iPhone…"));
        connect(m_transfer, &QPushButton::clicked, this,
                [this] { SettingsWindow::showSheetInMainWindow(m_app, AppModel::Sheet::transfer()); });
        section->addRow(SettingsSection::labelledRow(new QLabel(tr("Send or receive the vault")), m_transfer));
    }
    section->addRow(SettingsSection::caption(tr("A paired iPhone connects to this computer over the local network "
                                                "whenever Moravelle is open and unlocked on both.")));
    return section;
}

QWidget* GeneralPane::makeDeviceRow(LinkService& link, const PairedDevice& device)
{
    auto* lines = new QWidget;
    auto* layout = new QVBoxLayout(lines);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* name = new QLabel(device.name);
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    const bool connected = link.connectedDevice() && link.connectedDevice()->id == device.id;
    layout->addWidget(SettingsSection::caption(
        connected ? tr("Connected")
                  : tr("Paired %1").arg(DateStyle::abbreviated(device.pairedAt.toDateTime().toLocalTime().date()))));
    if (link.proximity() && link.proximity()->isNear(device.id)) {
        auto* near = new QLabel(tr("Right next to this computer"));
        near->setObjectName(QStringLiteral("nearLabel"));
        near->setFont(systemFont(SettingsSection::captionPixelSize));
        QPalette palette = near->palette();
        palette.setColor(QPalette::WindowText, Palette::interfaceAccent());
        near->setPalette(palette);
        auto* icon = new QLabel;
        icon->setPixmap(Symbols::pixmap(QStringLiteral("iphone.gen3.radiowaves.left.and.right"),
                                        SettingsSection::captionPixelSize, Palette::interfaceAccent(),
                                        devicePixelRatioF()));
        auto* label = new QWidget;
        auto* labelLayout = new QHBoxLayout(label);
        labelLayout->setContentsMargins(0, 0, 0, 0);
        labelLayout->setSpacing(4);
        labelLayout->addWidget(icon);
        labelLayout->addWidget(near, 1);
        layout->addWidget(label);
    }

    auto* forget = new QPushButton(tr("Forget"));
    forget->setObjectName(QStringLiteral("forgetButton"));
    SettingsSection::markDestructive(forget);
    connect(forget, &QPushButton::clicked, this, [this, id = device.id, deviceName = device.name] {
        LinkService* link = m_services.link();
        if (!link)
            return;
        const KeychainStatus status = link->forget(id);
        QString error;
        if (status != KeychainStatus::success) {
            QString reason = KeychainError(status).localizedDescription();
            if (reason.endsWith(QLatin1Char('.')))
                reason.chop(1);
            error = tr("\u201C%1\u201D is still paired: %2.").arg(deviceName, reason);
        }
        if (error != m_forgetError) {
            m_forgetError = error;
            rebuildPairedDevices();
        }
    });
    return SettingsSection::labelledRow(lines, forget);
}

void GeneralPane::observeLink()
{
    if (m_observedLink)
        disconnect(m_observedLink, nullptr, this, nullptr);
    m_observedLink = m_services.link();
    if (m_observedLink) {
        connect(m_observedLink, &LinkService::pairingsChanged, this, &GeneralPane::rebuildPairedDevices);
        connect(m_observedLink, &LinkService::connectedDeviceChanged, this, &GeneralPane::rebuildPairedDevices);
        connect(m_observedLink, &LinkService::proximityChanged, this, &GeneralPane::rebuildPairedDevices);
    }
}

void GeneralPane::rebuildPairedDevices()
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const int index = layout->indexOf(m_pairedDevices);
    // A Forget button may be the sender: detach the old rows now, delete them once its signal is done.
    m_pairedDevices->hide();
    m_pairedDevices->setParent(nullptr);
    m_pairedDevices->deleteLater();
    m_transfer = nullptr;
    m_pairedDevices = makePairedDevicesSection();
    layout->insertWidget(index, m_pairedDevices);
    updateTransferButton();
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
    m_transfer->setEnabled(m_services.lock().state() == VaultLockService::State::unlocked);
}

void GeneralPane::showEvent(QShowEvent* event)
{
    // A change made elsewhere while the window was closed shows up.
    m_loginItem->refresh();
    updateLoginRows();
    updateTrayRows();
    QWidget::showEvent(event);
}
