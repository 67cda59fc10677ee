#include "app/shell/MainWindowView.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/ToastOverlay.h"
#include "app/shell/AppServices.h"
#include "app/shell/BackupHealthFeed.h"
#include "app/shell/ScreenRegistry.h"
#include "app/shell/SheetRegistry.h"
#include "app/shell/lock/LockViewModel.h"
#include "app/sidebar/SidebarView.h"
#include "vault/lifecycle/VaultMaintenance.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The lock button sits apart from the buttons the screens add after it.
constexpr int toolbarSpacerWidth = 12;

void setOpacity(QWidget* widget, qreal opacity)
{
    if (!widget)
        return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

MainWindowView::MainWindowView(AppModel& app, AppServices& services, ModelContext& context, QWidget* parent)
    : MoravelleBackground(parent)
    , m_app(app)
    , m_services(services)
    , m_context(context)
    , m_afterUnlockWork([this] { runAfterUnlock(m_context, m_services.audio(), this); })
{
    setObjectName(QStringLiteral("mainWindowView"));

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: transparent; }"));

    m_sidebar = new SidebarView(app, services.audio(), context, m_splitter);
    BackupHealthFeed::follow(*m_sidebar, BackupHealth::shared(), m_services.events());

    auto* detailColumn = new QWidget(m_splitter);
    detailColumn->setMinimumWidth(detailMinimumWidth);
    auto* detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);

    m_toolBar = new QToolBar(detailColumn);
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(14, 14));
    auto* leading = new QWidget(m_toolBar);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(leading);
    m_lockAction = m_toolBar->addAction(tr("Lock"));
    m_lockAction->setObjectName(QStringLiteral("lockAction"));
    m_lockAction->setToolTip(tr("Lock Moravelle (%1)").arg(LockViewModel::lockShortcutText()));
    connect(m_lockAction, &QAction::triggered, this, [this] { m_services.lock().lock(); });
    auto* spacer = new QWidget(m_toolBar);
    spacer->setFixedWidth(toolbarSpacerWidth);
    m_toolBar->addWidget(spacer);
    detailLayout->addWidget(m_toolBar);

    m_detailHost = new QWidget(detailColumn);
    m_detailHost->setObjectName(QStringLiteral("detailHost"));
    m_detailHost->installEventFilter(this);
    detailLayout->addWidget(m_detailHost, 1);

    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(detailColumn);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({ SidebarView::idealWidth, 1000 });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    m_screen = makeDetail(m_app.selection());
    layoutDetail(1.0);

    m_transition.setStartValue(0.0);
    m_transition.setEndValue(1.0);
    m_transition.setDuration(transitionMilliseconds);
    m_transition.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { layoutDetail(value.toReal()); });
    connect(&m_transition, &QVariantAnimation::finished, this, &MainWindowView::finishTransition);

    m_toastOverlay = new ToastOverlay(this);
    m_toastOverlay->follow(m_services.toasts());

    connect(&m_app, &AppModel::selectionChanged, this, &MainWindowView::selectionChanged);
    connect(&m_app, &AppModel::sheetChanged, this, &MainWindowView::syncSheet);
    connect(&m_services.lock(), &VaultLockService::unlockGenerationChanged, this, [this] {
        if (isVisible())
            QTimer::singleShot(0, this, &MainWindowView::afterUnlock);
    });
    connect(&Appearance::shared(), &Appearance::changed, this, &MainWindowView::applyColours);
    applyColours();
    syncSheet();
}

MainWindowView::~MainWindowView()
{
    if (m_sheet)
        m_sheet->disconnect(this);
    delete m_sheet;
}

void MainWindowView::runAfterUnlock(ModelContext& context, AudioLibrary& audio, QObject* owner,
                                    std::function<void()> done)
{
    startVaultMaintenance(context, owner, std::move(done));
    // Before the window takes input: a recording added to lists not read yet would replace them.
    audio.reload();
}

MainWindowView::Screen MainWindowView::makeDetail(const SidebarSelection& selection)
{
    // Every screen but the codes takes the whole selection and filters by it.
    const VaultSection section = selection.section();
    const SidebarSelection given = section == VaultSection::codes ? SidebarSelection::vault(section) : selection;
    if (const ScreenRegistry::MakeScreen* make = ScreenRegistry::find(section)) {
        SectionScreen screen
            = (*make)(ScreenEnvironment { m_app, m_services, m_context, m_toolBar }, given, m_detailHost);
        return { screen.widget, section, std::move(screen.select) };
    }
    return { new QWidget(m_detailHost), section, {} };
}

QDialog* MainWindowView::makeSheetContent(const AppModel::Sheet& sheet)
{
    const SheetRegistry::MakeSheet* make = SheetRegistry::find(sheet.kind());
    return make ? (*make)(SheetEnvironment { m_app, m_services, m_context }, sheet, this) : nullptr;
}

void MainWindowView::selectionChanged()
{
    const SidebarSelection& selection = m_app.selection();
    if (m_screen.widget && selection.section() == m_screen.section) {
        // The same screen, with its own state, filters by the new choice.
        if (m_screen.select)
            m_screen.select(selection);
        return;
    }
    finishTransition();
    m_outgoing = m_screen.widget;
    m_screen = makeDetail(selection);
    m_offset = Appearance::shared().reduceMotion() ? 0 : transitionOffset;
    m_screen.widget->show();
    if (!isVisible()) {
        finishTransition();
        return;
    }
    layoutDetail(0.0);
    m_transition.start();
}

void MainWindowView::finishTransition()
{
    if (m_transition.state() == QAbstractAnimation::Running)
        m_transition.stop();
    if (m_outgoing) {
        m_outgoing->hide();
        m_outgoing->deleteLater();
        m_outgoing = nullptr;
    }
    if (m_screen.widget)
        m_screen.widget->setGraphicsEffect(nullptr);
    layoutDetail(1.0);
}

void MainWindowView::layoutDetail(qreal progress)
{
    const QRect area = m_detailHost->rect();
    if (m_screen.widget) {
        m_screen.widget->setGeometry(area.translated(0, qRound(m_offset * (1.0 - progress))));
        if (progress < 1.0)
            setOpacity(m_screen.widget, progress);
    }
    // The outgoing screen sinks while it fades.
    if (m_outgoing) {
        m_outgoing->setGeometry(area.translated(0, qRound(m_offset * progress)));
        setOpacity(m_outgoing, 1.0 - progress);
    }
}

void MainWindowView::syncSheet()
{
    const std::optional<AppModel::Sheet>& wanted = m_app.sheet();
    if (m_sheet && (!wanted || wanted->id() != m_sheetID)) {
        QDialog* closing = m_sheet;
        m_sheet = nullptr;
        closing->disconnect(this);
        closing->close();
        closing->deleteLater();
    }
    if (!wanted || m_sheet)
        return;
    m_sheetID = wanted->id();
    m_sheet = makeSheetContent(*wanted);
    if (!m_sheet) {
        m_app.setSheet(std::nullopt);
        return;
    }
    m_sheet->setWindowModality(Qt::WindowModal);
    // Closed by its own buttons or Esc: nothing is open any more.
    connect(m_sheet, &QDialog::finished, this, [this] {
        QDialog* closed = m_sheet;
        m_sheet = nullptr;
        if (closed)
            closed->deleteLater();
        if (m_app.sheet() && m_app.sheet()->id() == m_sheetID)
            m_app.setSheet(std::nullopt);
    });
    m_sheet->open();
}

void MainWindowView::showEvent(QShowEvent* event)
{
    MoravelleBackground::showEvent(event);
    layoutDetail(isTransitioning() ? m_transition.currentValue().toReal() : 1.0);
    // After the first paint of the window.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, &MainWindowView::afterUnlock);
}

void MainWindowView::afterUnlock()
{
    const VaultLockService& lock = m_services.lock();
    if (lock.state() != VaultLockService::State::unlocked || !isVisible())
        return;
    // Once per unlock: the same generation never runs twice.
    if (m_lastUnlockGeneration == lock.unlockGeneration())
        return;
    m_lastUnlockGeneration = lock.unlockGeneration();
    m_afterUnlockWork();
}

bool MainWindowView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_detailHost && event->type() == QEvent::Resize)
        layoutDetail(isTransitioning() ? m_transition.currentValue().toReal() : 1.0);
    return MoravelleBackground::eventFilter(watched, event);
}

void MainWindowView::applyColours()
{
    const QColor text = Palette::primary();
    m_lockAction->setIcon(Symbols::icon(QStringLiteral("lock"), 13, text));
    QColor hover = Palette::primary(Palette::current(), 0.08);
    // A button with an action and a menu keeps its arrow inside its own rounded shape, drawn in the
    // button's text colour, and stands apart from the search field after it.
    m_toolBar->setStyleSheet(QStringLiteral("QToolBar { background: transparent; border: none; padding: 6px 4px; "
                                            "spacing: 4px; }"
                                            "QToolButton { color: %1; border: none; border-radius: 6px; "
                                            "padding: 4px 8px; font-size: 13px; }"
                                            "QToolButton:hover { background: %2; }"
                                            "QToolButton[popupMode=\"1\"] { padding-right: 22px; }"
                                            "QToolButton::menu-button { border: none; width: 16px; "
                                            "border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
                                            "QToolButton::menu-button:hover { background: %2; }"
                                            "QToolButton::menu-arrow { width: 10px; height: 10px; }")
                                 .arg(text.name(QColor::HexArgb), hover.name(QColor::HexArgb)));
}
