/*
 * Builds the AutoFill settings once, then lets refresh() bring them in line with the vault lock
 * and AutoFillSync. Clicks call the coordinator, and its signals lead back to refresh(), so the
 * widgets follow its state rather than the click. Enabling and opening the host's window are
 * asynchronous: m_working and m_openingHost mark the time each takes, and each is set before the
 * refresh() that has to show it.
 */
#include "app/settings/AutoFillPane.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/settings/SettingsSection.h"
#include "credentials/store/AutoFillSync.h"
#include "vault/lifecycle/VaultLockService.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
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
    // Lets the user select the error text with the mouse and copy it.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* widget : { static_cast<QWidget*>(m_switch), static_cast<QWidget*>(m_caption),
                             static_cast<QWidget*>(m_lockedHint), static_cast<QWidget*>(m_error) })
        mainLayout->addWidget(widget);
    main->addRow(mainRow);
    layout->addWidget(main);

    // The desktops have no settings page for AutoFill providers: the host's own window, which
    // moravelle-autofill shows, is where Moravelle is turned on.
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
    m_openHost = new QPushButton(tr("Open AutoFill Window…"));
    m_openHostRow = SettingsSection::labelledRow(new QLabel(tr("AutoFill")), m_openHost);
    m_system->addRow(m_openHostRow);
    layout->addWidget(m_system);

    m_websites = new SettingsSection(tr("Websites"));
    m_websitesCaption = SettingsSection::caption(tr("Moravelle offers a login on its website. Well-known services "
                                                    "are matched automatically; set the website for any other login "
                                                    "in its editor."));
    m_websites->addRow(m_websitesCaption);
    layout->addWidget(m_websites);
    layout->addStretch(1);

    // Listens to clicked, not toggled: refresh() calls setChecked(), which emits toggled but not
    // clicked, so bringing the switch up to date never starts an enable or disable.
    connect(m_switch, &QCheckBox::clicked, this, &AutoFillPane::switchClicked);
    connect(m_openHost, &QPushButton::clicked, this, [this] {
        // Set before refresh() so that the button is disabled while the request runs and a second
        // click cannot start another.
        m_openingHost = true;
        refresh();
        // The watcher is a child of the pane: if the pane goes first, the watcher goes with it and
        // the handler, which uses the pane, never runs.
        auto* request = new QFutureWatcher<void>(this);
        connect(request, &QFutureWatcher<void>::finished, this, [this, request] {
            request->deleteLater();
            m_openingHost = false;
            refresh();
        });
        // Set last, after finished is connected, so that a request that completes at once is still
        // noticed.
        request->setFuture(m_autoFill.requestToTurnOn());
    });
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

// The host may have changed while the pane was hidden, so its state is asked for again. Nothing is
// redrawn here: that is left to the coordinator's signals connected in the constructor.
void AutoFillPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_autoFill.refreshSystemState();
}

// Turning off is a direct call, and refresh() shows the outcome straight away. Turning on is
// asynchronous: the switch stays on and disabled until the future finishes, then refresh() sets it
// to what the coordinator reports, which is off again if enabling did not succeed.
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
        // Both the timer's context and the watcher's parent are the coordinator, not the pane, so
        // closing the pane neither drops the pending call nor loses the watcher. The pane is
        // reached through a QPointer, which turns null when it is destroyed.
        auto* enabling = new QFutureWatcher<void>(autoFill);
        QObject::connect(enabling, &QFutureWatcher<void>::finished, autoFill, [enabling, pane] {
            enabling->deleteLater();
            if (pane) {
                // Cleared before refresh(), which would otherwise leave the switch as the user set
                // it and still disabled.
                pane->m_working = false;
                pane->refresh();
            }
        });
        enabling->setFuture(autoFill->enable());
    });
}

// Reads everything afresh, so it can be called after any change and in any order. For example,
// with the vault locked and AutoFill on, the switch is checked but disabled, the locked hint
// shows, and the system and websites sections stay visible.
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
    const bool inSystem = m_autoFill.isEnabledInSystem();
    m_systemStatus->setText(inSystem ? tr("Moravelle is turned on as this computer's AutoFill provider.")
                                     : tr("Turn on Moravelle in the AutoFill window."));
    // The section pads each row in a frame of its own: the frame goes with the row.
    m_openHostRow->parentWidget()->setVisible(!inSystem);
    // Held back during an enable as well, so the two requests are not started from here side by
    // side.
    m_openHost->setEnabled(!m_openingHost && !m_working);
    applyColours();
}

// Reads the host's state itself because a change of appearance calls it without refresh(). The
// symbol is a pixmap with its colour drawn in, so it has to be made again whenever the colour
// changes.
void AutoFillPane::applyColours()
{
    const bool inSystem = m_autoFill.isEnabledInSystem();
    const QColor status = inSystem ? Palette::interfaceAccent() : Palette::warning();
    // Starts from the label's own palette so that only the text colour is replaced.
    QPalette palette = m_systemStatus->palette();
    palette.setColor(QPalette::WindowText, status);
    m_systemStatus->setPalette(palette);
    m_systemSymbol->setPixmap(
        Symbols::pixmap(inSystem ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"),
                        13, status, devicePixelRatioF()));
}
