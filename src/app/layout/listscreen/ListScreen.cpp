/*
 * Frames a list screen: titles above a list on one side, a stack of detail pages on the other, and
 * a search field with actions for the shared toolbar. Typed text goes to the model, whose change
 * signals come back as scheduled reloads, selection updates or an alert. A full reload runs
 * fetch() and then rebuild(), while rebuildNow() runs the second step alone. The toolbar part
 * follows the screen's show and hide events.
 */
#include "app/layout/listscreen/ListScreen.h"

#include "app/commands/VaultActions.h"
#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"
#include "app/layout/ErrorAlert.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/ScreenToolbar.h"
#include "app/layout/VaultSplitLayout.h"
#include "app/layout/listscreen/ListScreenModel.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

// Only stores its arguments. buildFrame() has to run before showTitles(), detail() or showAlert(),
// which use the widgets and the model unchecked.
ListScreen::ListScreen(QToolBar* toolBar, const SidebarSelection& selection, QWidget* parent)
    : QWidget(parent)
    , m_toolBar(toolBar)
    , m_selection(selection)
{
}

ListScreen::~ListScreen()
{
    // Needed besides the call in hideEvent(): once the QWidget destructor runs, a hide no longer
    // reaches this class's override.
    FocusedVaultActions::shared().withdraw(this);
    // Created without a parent and never placed in this screen's layouts, so deleting the child
    // widgets would not cover it.
    delete m_search;
}

void ListScreen::buildFrame(ListScreenModel& model, QWidget* list, QList<QAction*> actions, const Frame& frame)
{
    // Held by address, not copied: the model must still exist when an open alert runs its
    // callback, which writes to it.
    m_model = &model;
    m_actions = std::move(actions);
    m_sectionTitle = frame.title;

    auto* listColumn = new QWidget;
    auto* listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 12, 0, 0);
    listLayout->setSpacing(0);
    m_title = new QLabel(listColumn);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(systemFont(17, QFont::Bold));
    m_title->setContentsMargins(12, 0, 12, 0);
    m_subtitle = new QLabel(listColumn);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setFont(systemFont(11));
    m_subtitle->setContentsMargins(12, 2, 12, 8);
    listLayout->addWidget(m_title);
    listLayout->addWidget(m_subtitle);
    listLayout->addWidget(list, 1);

    m_detailStack = new QStackedWidget;
    m_noSelection = new NoSelectionView(frame.noSelectionTitle, frame.noSelectionSymbol);
    // The first page added to a QStackedWidget becomes the current one, so detail() gives this
    // view until another page is shown.
    m_detailStack->addWidget(m_noSelection);

    auto* split = new VaultSplitLayout(listColumn, m_detailStack, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    m_search = new QLineEdit;
    m_search->setObjectName(frame.searchName);
    m_search->setPlaceholderText(frame.searchPlaceholder);
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    connect(m_search, &QLineEdit::textChanged, &model, &ListScreenModel::setSearchText);

    // A new search text or fold only rebuilds from what was read: every change to the records
    // comes through the store's own signals.
    connect(&model, &ListScreenModel::searchTextChanged, this, [this] { scheduleReload(false); });
    connect(&model, &ListScreenModel::collapsedSectionsChanged, this, [this] { scheduleReload(false); });
    connect(&model, &ListScreenModel::selectedIDChanged, this, [this] { selectionChanged(); });
    connect(&model, &ListScreenModel::errorMessageChanged, this, &ListScreen::showAlert);
    connect(&Appearance::shared(), &Appearance::changed, this, &ListScreen::applyColours);
    // The signal only tells of later changes, so the first colours are set here.
    applyColours();
}

void ListScreen::setSelection(const SidebarSelection& selection)
{
    if (m_selection == selection)
        return;
    // Stored before the reload, as showTitles() picks the title from it.
    m_selection = selection;
    reload();
}

void ListScreen::reload()
{
    m_reload.fetched();
    fetch();
    rebuildNow();
}

// Without a fetch() before it, as in reload(), this works from what was last read.
void ListScreen::rebuildNow()
{
    m_reload.rebuilt();
    rebuild();
}

void ListScreen::showTitles(const QString& subtitle)
{
    m_title->setText(m_selection.kind() == SidebarSelection::Kind::trash ? tr("Recently Deleted") : m_sectionTitle);
    m_subtitle->setText(subtitle);
}

QWidget* ListScreen::detail() const
{
    return m_detailStack->currentWidget();
}

QList<QAction*> ListScreen::toolbarActions() const
{
    QList<QAction*> shown;
    for (QAction* action : m_actions) {
        // This is the action's own flag, so a disabled action still counts, and so does one whose
        // toolbar is hidden.
        if (action->isVisible())
            shown.append(action);
    }
    return shown;
}

void ListScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built once, on the first show, and reused afterwards; buildFrame() must have set the actions
    // and the search field by then.
    if (!m_screenToolbar)
        m_screenToolbar = std::make_unique<ScreenToolbar>(m_toolBar, m_actions, m_search);
    m_screenToolbar->show();
    updateActions();
}

void ListScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_screenToolbar)
        m_screenToolbar->hide();
    FocusedVaultActions::shared().withdraw(this);
}

void ListScreen::showAlert()
{
    // The alert's callback resets the message to nullopt, and a change signal from that leads back
    // here; there is then no text to read and nothing to open.
    if (!m_model->errorMessage())
        return;
    // A message that grows while its alert is open (a file that could not be read, told after the
    // scan found no text) shows whole.
    if (m_alert) {
        m_alert->setText(*m_model->errorMessage());
        return;
    }
    m_alert = ErrorAlert::open(this, *m_model->errorMessage(), [this] { m_model->setErrorMessage(std::nullopt); });
}

void ListScreen::applyColours()
{
    // One copied palette serves both labels. setColor() without a group covers the active,
    // inactive and disabled states alike.
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Palette::primary());
    m_title->setPalette(palette);
    palette.setColor(QPalette::WindowText, Palette::secondary());
    m_subtitle->setPalette(palette);
}
