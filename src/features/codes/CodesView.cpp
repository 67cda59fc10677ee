/*
 * Connects the search field, the card grid and the empty state to a view model, and copies codes.
 * A store change or a new search text leads to refresh(), which fetches the logins, lets the view
 * model turn them into m_cards and hands a copy to the grid. Selection and the copied mark travel
 * through the view model's signals to the grid. A click on a card, Return and the published menu
 * action all end in copy(). That action is published only while the view is visible, and renewed
 * when the selection or the cards change.
 */
#include "features/codes/CodesView.h"

#include "app/codes/TOTPLiveCode.h"
#include "app/commands/VaultActions.h"
#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/shell/AppModel.h"
#include "app/shell/clipboard/FieldCopy.h"
#include "common/Clock.h"
#include "features/codes/CodesGrid.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int headerMargin = 20;
constexpr int searchFieldWidth = 220;

QLabel* makeLabel(const QString& objectName, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    // Names of services and searches are shown as typed, never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// HexArgb writes the alpha first, as in #80000000 for half-transparent black, so translucent
// palette colours keep their opacity in the style sheet.
QString colourStyle(const QColor& colour)
{
    return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
}

// Every store that cannot be read shows as empty.
std::vector<std::shared_ptr<PassItem>> fetchLogins(ModelContext& context)
{
    try {
        return context.fetch<PassItem>();
    } catch (const std::exception&) {
        // The empty list goes through refresh() like any other result, so a failed read ends in
        // the empty state.
        return {};
    }
}

} // namespace

CodesView::CodesView(AppModel& app, AppServices& services, ModelContext& context, QWidget* parent,
                     std::unique_ptr<OneShotTimer> copiedTimer)
    : QWidget(parent)
    , m_app(app)
    , m_services(services)
    , m_context(context)
    , m_viewModel(std::make_unique<CodesViewModel>(std::move(copiedTimer)))
{
    setObjectName(QStringLiteral("CodesView"));

    // Title and count at the left, the search at the right.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(headerMargin, 16, headerMargin, 4);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = makeLabel(QStringLiteral("codesTitle"), systemFont(20, QFont::DemiBold), this);
    m_title->setText(tr("Codes"));
    m_subtitle = makeLabel(QStringLiteral("codesSubtitle"), systemFont(12), this);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("codesSearch"));
    m_searchField->setPlaceholderText(tr("Search codes"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(searchFieldWidth);
    m_searchField->setFont(systemFont(13));
    // The icon stays empty until applyColours() draws it in the current scheme's colour.
    m_searchSymbol = m_searchField->addAction(QIcon(), QLineEdit::LeadingPosition);
    header->addWidget(m_searchField, 0, Qt::AlignVCenter);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("codesScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The grid chooses its own size in fitTo(); a resizable widget would be sized by the scroll
    // area instead.
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // With a fixed-size content widget, a change of the viewport does not reach the grid by
    // itself. eventFilter() passes it on.
    m_scrollArea->viewport()->installEventFilter(this);
    m_grid = new CodesGrid;
    // Clicks on the cards take the focus, so that Return reaches this screen.
    m_grid->setFocusPolicy(Qt::ClickFocus);
    m_scrollArea->setWidget(m_grid);
    // Has to follow setWidget(), which turns the automatic background fill on.
    m_grid->setAutoFillBackground(false);
    m_scrollArea->verticalScrollBar()->setSingleStep(24);

    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("codesFooter"));
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(5);
    m_footerSymbol = new QLabel(footer);
    m_footerSymbol->setAlignment(Qt::AlignTop);
    m_footerText = makeLabel(QStringLiteral("codesFooterText"), systemFont(11), footer);
    m_footerText->setWordWrap(true);
    m_footerText->setText(tr("Codes live on their password. Add one from any password's editor. Codes turn gold in "
                             "their last 5 seconds."));
    footerLayout->addWidget(m_footerSymbol, 0, Qt::AlignTop);
    footerLayout->addWidget(m_footerText, 1);
    // The grid becomes the footer's parent here, which is why the footer was made without one.
    m_grid->setFooter(footer);

    m_emptyState = new ContentUnavailableView(QString(), QStringLiteral("lock.rotation"), QString(), this);
    m_emptyState->setObjectName(QStringLiteral("codesEmptyState"));
    m_goToPasswords = new BrandCapsuleButton(tr("Go to Passwords"), false, m_emptyState);
    m_goToPasswords->setObjectName(QStringLiteral("goToPasswords"));
    connect(m_goToPasswords, &QAbstractButton::clicked, this,
            [this] { m_app.setSelection(SidebarSelection::vault(VaultSection::passwords)); });
    // The action goes under the texts, before the closing stretch.
    if (auto* column = qobject_cast<QBoxLayout*>(m_emptyState->layout())) {
        // Both insertions go before the last item. The count is read again for the second one, so
        // the button lands below the new spacing.
        column->insertSpacing(column->count() - 1, 14 - BrandCapsuleButton::shadowMargins().top());
        column->insertWidget(column->count() - 1, m_goToPasswords, 0, Qt::AlignHCenter);
    }

    // The empty state lies over the scroll area, centred in it.
    auto* body = new QGridLayout;
    body->setContentsMargins(0, 0, 0, 0);
    // Both widgets share one cell. The empty state was created later under the same parent, so it
    // is stacked above the scroll area.
    body->addWidget(m_scrollArea, 0, 0);
    body->addWidget(m_emptyState, 0, 0, Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addLayout(body, 1);

    connect(m_searchField, &QLineEdit::textChanged, m_viewModel.get(), &CodesViewModel::setSearchText);
    connect(m_viewModel.get(), &CodesViewModel::searchTextChanged, this, [this] {
        // Text typed by the user is already in the field, and setting it again would move the
        // cursor to the end. Text set through the view model does differ; the field then reports
        // it back, and setSearchText() ignores the equal value, which ends the loop.
        if (m_searchField->text() != m_viewModel->searchText())
            m_searchField->setText(m_viewModel->searchText());
        refresh();
    });
    connect(m_viewModel.get(), &CodesViewModel::selectedIDChanged, this, [this] {
        m_grid->setSelectedID(m_viewModel->selectedID());
        // Whether the copy command is offered depends on the selection, so the actions are
        // published again.
        publishActions();
    });
    connect(m_viewModel.get(), &CodesViewModel::copiedIDChanged, this,
            [this] { m_grid->setCopiedID(m_viewModel->copiedID()); });
    // The grid reports only an id. It is looked up among the cards shown now, and an id that is no
    // longer there does nothing.
    connect(m_grid, &CodesGrid::copyRequested, this, [this](const QUuid& id) {
        for (const CodesViewModel::Card& card : m_cards) {
            if (card.id == id) {
                copy(card);
                return;
            }
        }
    });
    connect(&context, &ModelContext::didSave, this, &CodesView::scheduleRefresh);
    connect(&context, &ModelContext::didRollback, this, &CodesView::scheduleRefresh);
    connect(&Appearance::shared(), &Appearance::changed, this, &CodesView::applyColours);

    // These two come last because they write to widgets made above. The view is still hidden, so
    // publishActions() returns early until showEvent().
    applyColours();
    refresh();
}

CodesView::~CodesView()
{
    // The published action captures `this`, so it must not outlive the view.
    FocusedVaultActions::shared().withdraw(this);
}

void CodesView::scheduleRefresh()
{
    // Three saves in one turn of the event loop start one timer and lead to one fetch. With the
    // view as its context, the timer's call is dropped if the view is destroyed first.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, &CodesView::refresh);
}

void CodesView::refresh()
{
    // Cleared before the fetch, so a change reported while this runs schedules another refresh.
    m_refreshPending = false;
    m_cards = m_viewModel->cards(fetchLogins(m_context));
    // The marks are set before the cards: setCards() builds widgets at once and reads both ids
    // from the grid while doing so.
    m_grid->setSelectedID(m_viewModel->selectedID());
    m_grid->setCopiedID(m_viewModel->copiedID());
    m_grid->setCards(m_cards);
    // setCards() works out the height for the grid's present width; this brings the width in line
    // with the viewport.
    m_grid->fitTo(m_scrollArea->viewport()->size());
    const int count = static_cast<int>(m_cards.size());
    // One account has its own text because, without a loaded translation, Qt only fills in the
    // number and would give "1 accounts". Zero takes the plural form.
    m_subtitle->setText(count == 1 ? tr("1 account") : tr("%n accounts", nullptr, count));
    syncEmptyState();
    publishActions();
}

void CodesView::syncEmptyState()
{
    m_emptyState->setVisible(m_cards.empty());
    // The texts are left as they were while hidden; they are written again whenever the empty
    // state is shown.
    if (!m_cards.empty())
        return;
    // The raw text decides: a search of spaces alone that finds nothing is still a search.
    const bool searching = !m_viewModel->searchText().isEmpty();
    if (searching) {
        m_emptyState->setSystemImage(QStringLiteral("magnifyingglass"));
        m_emptyState->setTitle(ContentUnavailableView::noResultsTitle(m_viewModel->searchText()));
        m_emptyState->setDescription(tr("Check the spelling or try a new search."));
    } else {
        m_emptyState->setSystemImage(QStringLiteral("lock.rotation"));
        m_emptyState->setTitle(tr("No Two-Factor Codes"));
        m_emptyState->setDescription(
            tr("Add a two-factor code to a password, and it appears here with a live countdown."));
    }
    // The way to the passwords is offered only without a search, when the remedy is to add a code
    // and not to change the text.
    m_goToPasswords->setVisible(!searching);
}

// The result points into m_cards and is valid only until refresh() replaces that list. A search
// can filter the selected card out: the id stays in the view model, this returns null, and the
// card counts as selected again once the search lets it through.
const CodesViewModel::Card* CodesView::selectedCard() const
{
    const std::optional<QUuid>& selected = m_viewModel->selectedID();
    if (!selected)
        return nullptr;
    for (const CodesViewModel::Card& card : m_cards) {
        if (card.id == *selected)
            return &card;
    }
    return nullptr;
}

void CodesView::copy(const CodesViewModel::Card& card)
{
    // Taken before anything changes: the card may be rebuilt by what follows.
    const CodesViewModel::Card copied = card;
    // Selecting comes before the code is worked out, so the card is selected even if no code
    // results. The signal runs its handlers at once, which updates the grid and the menu action.
    m_viewModel->setSelectedID(copied.id);
    // Worked out afresh: the boundary may have passed since the card's last tick.
    const QString code = TOTPLiveCode::at(copied.account, Clock::now()).code;
    // Empty only when the cryptographic library failed: nothing to copy, and no "copied" to say.
    if (code.isEmpty())
        return;
    FieldCopy::copy(m_services, code, copied.service, FieldCopy::Field::code);
    // Restarts the timer: copies at 0 and 1000 ms keep the badge until 2600 ms.
    m_viewModel->markCopied(copied.id);
}

// The result tells whether a selected card was found, and keyPressEvent() uses it to decide if the
// key is consumed.
bool CodesView::copySelected()
{
    const CodesViewModel::Card* card = selectedCard();
    if (!card)
        return false;
    copy(*card);
    return true;
}

void CodesView::publishActions()
{
    // A hidden view must not replace the actions of the screen in front. showEvent() publishes
    // whatever changed in the meantime.
    if (!isVisible())
        return;
    VaultActions actions;
    // Only while the selected card is shown; otherwise the menu command is disabled.
    if (selectedCard())
        actions.copyCode = [this] { copySelected(); };
    FocusedVaultActions::shared().publish(this, std::move(actions));
}

void CodesView::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that one is masked out; Shift+Return and
    // the like pass on. copySelected() stands last because it acts: it runs only once key and
    // modifiers match.
    if (returnKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && copySelected()) {
        event->accept();
        return;
    }
    // Lets it go on to other handlers.
    QWidget::keyPressEvent(event);
}

void CodesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt marks the widget visible before it sends this event, so the check in publishActions()
    // passes.
    publishActions();
}

void CodesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FocusedVaultActions::shared().withdraw(this);
}

bool CodesView::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport already has its new size when the event arrives. The event is only observed
    // here and goes on to the viewport through the base class.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        m_grid->fitTo(m_scrollArea->viewport()->size());
    return QWidget::eventFilter(watched, event);
}

void CodesView::applyColours()
{
    const ColorScheme scheme = Palette::current();
    m_title->setStyleSheet(colourStyle(Palette::primary(scheme)));
    m_subtitle->setStyleSheet(colourStyle(Palette::secondary(scheme)));
    m_footerText->setStyleSheet(colourStyle(Palette::secondary(scheme)));
    // The colour is drawn into the icon and the pixmap, so a change of scheme needs new images,
    // whereas the labels only need a new style.
    m_searchSymbol->setIcon(Symbols::icon(QStringLiteral("magnifyingglass"), 13, Palette::secondary(scheme)));
    m_footerSymbol->setPixmap(
        Symbols::pixmap(QStringLiteral("info.circle"), 11, Palette::secondary(scheme), devicePixelRatioF()));
    // One arg() call fills all four places: a faint fill, a stronger border, the text colour, and
    // the accent for the border while the field has the focus.
    m_searchField->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 7px; padding: 4px 8px;"
                       " color: %3; }"
                       "QLineEdit:focus { border-color: %4; }")
            .arg(Palette::primary(scheme, 0.06).name(QColor::HexArgb),
                 Palette::primary(scheme, 0.12).name(QColor::HexArgb), Palette::primary(scheme).name(QColor::HexArgb),
                 Palette::withOpacity(Palette::interfaceAccent(scheme), 0.8).name(QColor::HexArgb)));
}
