/*
 * Builds the three contents of the small password window (locked, search and quick form) once, on
 * top of a common footer, and shows one at a time. showContent chooses between them from the lock
 * state and m_newPasswordService, and then runs the refresh methods. Typing goes from the field to
 * the view model, whose queryChanged signal leads back to refreshResults; saves and rollbacks of
 * the store lead there too. The hit rows, the highlight and the copy keys all work from m_results
 * and m_selectedIndex. Whatever ends the visit goes through finish, called last because the host
 * may then drop the view.
 */
#include "features/passwords/menubar/MenuBarExtraView.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/IconButton.h"
#include "app/kit/LinkButton.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/SectionLabel.h"
#include "app/shell/AppServices.h"
#include "app/shell/clipboard/ClipboardService.h"
#include "common/Clock.h"
#include "credentials/services/UnicodeText.h"
#include "features/passwords/menubar/MenuBarHitRow.h"
#include "features/passwords/menubar/QuickNewPasswordForm.h"
#include "features/passwords/menubar/RelativeDateText.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContext.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <array>

namespace {

constexpr int extraSearchRowHeight = 32;
constexpr qreal extraCornerRadius = 8;

// Plain text matters because some labels show text from outside this code, such as the label of a
// recent copy: markup in it is shown as characters and not interpreted.
QLabel* extraLabel(const QString& text, int pixelSize, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(pixelSize, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setExtraForeground(QWidget* widget, const QColor& colour)
{
    // An unchanged colour returns early, which spares the widget a palette change and the repaint
    // that comes with it.
    if (widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QString nativeKeys(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

// The search field's rounded well, outlined in the accent while the field has the focus.
class SearchWell final : public QWidget
{
public:
    using QWidget::QWidget;

    void setFocused(bool focused)
    {
        if (m_focused == focused)
            return;
        m_focused = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), extraCornerRadius, extraCornerRadius);
        painter.fillPath(path, Palette::primary(Palette::current(), 0.06));
        if (!m_focused)
            return;
        constexpr qreal pen = 1.5;
        QPainterPath border;
        // A stroke lies half on each side of its path. Moving the path in by half the pen, 0.75,
        // and cutting the radius from 8 to 7.25 keeps the whole outline inside the widget and its
        // outer edge on the edge of the fill.
        border.addRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2),
                              extraCornerRadius - pen / 2, extraCornerRadius - pen / 2);
        painter.strokePath(border, QPen(Palette::withOpacity(Palette::interfaceAccent(), 0.8), pen));
    }

private:
    bool m_focused = false;
};

// The first matching entry with a handled action gives the answer. Return has no fixed modifiers,
// so Shift+Return and Alt+Return match it as well and copySelected tells them apart; Ctrl+G is
// exact, so Ctrl+Shift+G is left to the field.
constexpr std::array extraKeyTable {
    MenuBarExtraView::KeyBinding { Qt::Key_Down, std::nullopt, MenuBarExtraView::KeyAction::next },
    MenuBarExtraView::KeyBinding { Qt::Key_Up, std::nullopt, MenuBarExtraView::KeyAction::previous },
    // The keypad's Enter counts as Return (see handleSearchKey).
    MenuBarExtraView::KeyBinding { Qt::Key_Return, std::nullopt, MenuBarExtraView::KeyAction::copySelected },
    MenuBarExtraView::KeyBinding { Qt::Key_G, Qt::KeyboardModifiers(Qt::ControlModifier),
                                   MenuBarExtraView::KeyAction::newPassword },
    MenuBarExtraView::KeyBinding { Qt::Key_Escape, std::nullopt, MenuBarExtraView::KeyAction::finish },
};

} // namespace

std::span<const MenuBarExtraView::KeyBinding> MenuBarExtraView::keyTable()
{
    return extraKeyTable;
}

MenuBarExtraView::MenuBarExtraView(AppServices& services, ModelContext& context, int width, const QString& initialQuery,
                                   std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_context(context)
    , m_width(width)
    , m_initialQuery(initialQuery)
    , m_onFinish(std::move(onFinish))
{
    setObjectName(QStringLiteral("MenuBarExtraView"));
    setFixedWidth(width);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildLocked());
    layout->addWidget(buildSearch());
    m_formHost = new QWidget(this);
    m_formHost->setObjectName(QStringLiteral("quickFormHost"));
    auto* formLayout = new QVBoxLayout(m_formHost);
    formLayout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_formHost);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(m_divider);
    layout->addWidget(buildFooter());

    // The signals are connected after all parts are built, since their handlers use the widgets
    // without checking for null.
    connect(&m_services.lock(), &VaultLockService::stateChanged, this, &MenuBarExtraView::showContent);
    connect(&m_viewModel, &MenuBarViewModel::queryChanged, this, [this] {
        // The query usually comes from this very field. Setting the same text again would put the
        // cursor at the end, so typing in the middle of a word would jump.
        if (m_field->text() != m_viewModel.query())
            m_field->setText(m_viewModel.query());
        // A new query starts at its first hit. A change of the store does not pass here and leaves
        // the index as it was.
        m_selectedIndex = 0;
        refreshResults();
    });
    const auto storeChanged = [this] {
        // Marks the cached logins as old without reading them; refreshResults fetches them when
        // the search is on screen, at once or on its return.
        m_itemsStale = true;
        refreshResults();
    };
    connect(&m_context, &ModelContext::didSave, this, storeChanged);
    connect(&m_context, &ModelContext::didRollback, this, storeChanged);
    connect(&m_services.clipboard(), &ClipboardService::recentCopiesChanged, this,
            &MenuBarExtraView::refreshRecentCopies);
    connect(&m_services.clipboard(), &ClipboardService::clearDateChanged, this, &MenuBarExtraView::refreshDates);
    connect(&Appearance::shared(), &Appearance::changed, this, &MenuBarExtraView::applyColours);
    m_dateTimer.setInterval(1000);
    connect(&m_dateTimer, &QTimer::timeout, this, &MenuBarExtraView::refreshDates);

    applyColours();
    // Runs last, as it needs the finished widgets and the connections: showing the search can set
    // the initial query, which reaches the field through queryChanged.
    showContent();
}

MenuBarExtraView::~MenuBarExtraView() = default;

QWidget* MenuBarExtraView::buildLocked()
{
    m_locked = new QWidget(this);
    m_locked->setObjectName(QStringLiteral("lockedContent"));
    auto* layout = new QVBoxLayout(m_locked);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    m_lockedSymbol = new QLabel(m_locked);
    layout->addWidget(m_lockedSymbol, 0, Qt::AlignHCenter);
    QLabel* title = extraLabel(tr("Moravelle is locked"), 13, m_locked, QFont::DemiBold);
    title->setObjectName(QStringLiteral("lockedTitle"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    m_unlock = new BrandCapsuleButton(tr("Unlock"), true, m_locked);
    m_unlock->setObjectName(QStringLiteral("unlock"));
    // The view shows no unlock error of its own; the lock state brings the search.
    connect(m_unlock, &QAbstractButton::clicked, this, [this] { m_services.lock().unlock(); });
    layout->addWidget(m_unlock, 0, Qt::AlignHCenter);
    return m_locked;
}

QWidget* MenuBarExtraView::buildSearch()
{
    m_search = new QWidget(this);
    m_search->setObjectName(QStringLiteral("searchContent"));
    auto* layout = new QVBoxLayout(m_search);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    m_searchRow = new SearchWell(m_search);
    m_searchRow->setObjectName(QStringLiteral("searchRow"));
    m_searchRow->setFixedHeight(extraSearchRowHeight);
    auto* row = new QHBoxLayout(m_searchRow);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    m_searchSymbol = new QLabel(m_searchRow);
    row->addWidget(m_searchSymbol);
    m_field = new QLineEdit(m_searchRow);
    m_field->setObjectName(QStringLiteral("search"));
    m_field->setPlaceholderText(tr("Search passwords"));
    m_field->setFrame(false);
    m_field->installEventFilter(this);
    // The one way from the field to the query. The queryChanged handler closes the circle and
    // stops there, because field and query are then equal.
    connect(m_field, &QLineEdit::textChanged, &m_viewModel, &MenuBarViewModel::setQuery);
    row->addWidget(m_field, 1);
    m_generate = new IconButton(
        tr("Generate a New Password (%1)").arg(nativeKeys(Qt::CTRL | Qt::Key_G)), QStringLiteral("wand.and.stars"),
        Palette::interfaceAccent(), [this] { startNewPassword(); }, m_searchRow);
    m_generate->setObjectName(QStringLiteral("generate"));
    row->addWidget(m_generate);
    layout->addWidget(m_searchRow);

    m_resultsLabel = new SectionLabel(tr("Results"), m_search);
    m_resultsLabel->setObjectName(QStringLiteral("resultsLabel"));
    layout->addWidget(m_resultsLabel);
    m_hitList = new QWidget(m_search);
    m_hitList->setObjectName(QStringLiteral("hits"));
    m_hitLayout = new QVBoxLayout(m_hitList);
    m_hitLayout->setContentsMargins(0, 0, 0, 0);
    m_hitLayout->setSpacing(10);
    layout->addWidget(m_hitList);
    m_hint = extraLabel(tr("%1 password · %2 username · %3 code · %4 new password")
                            .arg(nativeKeys(QKeyCombination(Qt::Key_Return)), nativeKeys(Qt::SHIFT | Qt::Key_Return),
                                 nativeKeys(Qt::ALT | Qt::Key_Return), nativeKeys(Qt::CTRL | Qt::Key_G)),
                        11, m_search);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    m_noMatch = new QWidget(m_search);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    auto* noMatch = new QHBoxLayout(m_noMatch);
    noMatch->setContentsMargins(0, 6, 0, 6);
    m_noMatchText = extraLabel(tr("No matches"), 12, m_noMatch);
    noMatch->addWidget(m_noMatchText);
    noMatch->addStretch();
    // Made without text; refreshResults writes the current query into it.
    m_noMatchLink = new LinkButton(QString(), 12, m_noMatch);
    m_noMatchLink->setObjectName(QStringLiteral("newPasswordLink"));
    connect(m_noMatchLink, &QAbstractButton::clicked, this, &MenuBarExtraView::startNewPassword);
    noMatch->addWidget(m_noMatchLink, 1, Qt::AlignRight);
    layout->addWidget(m_noMatch);

    auto* recentLabel = new SectionLabel(tr("Recently Copied"), m_search);
    recentLabel->setContentsMargins(0, 4, 0, 0);
    m_recentLabel = recentLabel;
    m_recentLabel->setObjectName(QStringLiteral("recentLabel"));
    layout->addWidget(m_recentLabel);
    m_recentList = new QWidget(m_search);
    m_recentList->setObjectName(QStringLiteral("recentCopies"));
    m_recentLayout = new QVBoxLayout(m_recentList);
    m_recentLayout->setContentsMargins(0, 0, 0, 0);
    m_recentLayout->setSpacing(10);
    layout->addWidget(m_recentList);
    return m_search;
}

QWidget* MenuBarExtraView::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    // Starts empty and gets its text from refreshDates, which the constructor reaches through
    // showContent.
    m_clipboardStatus = extraLabel(QString(), 11, footer);
    m_clipboardStatus->setObjectName(QStringLiteral("clipboardStatus"));
    layout->addWidget(m_clipboardStatus);
    layout->addStretch();
    // None of the footer's actions finishes: they lead elsewhere and leave the host to decide.
    m_settings = new IconButton(
        tr("Settings"), QStringLiteral("gearshape"), Palette::secondary(), [this] { emit openSettingsRequested(); },
        footer);
    m_settings->setObjectName(QStringLiteral("settings"));
    layout->addWidget(m_settings);
    m_lock = new IconButton(
        tr("Lock Moravelle"), QStringLiteral("lock"), Palette::secondary(), [this] { m_services.lock().lock(); },
        footer);
    m_lock->setObjectName(QStringLiteral("lock"));
    layout->addWidget(m_lock);
    m_openMain = new BrandCapsuleButton(tr("Open Moravelle"), true, footer);
    m_openMain->setObjectName(QStringLiteral("openMain"));
    connect(m_openMain, &QAbstractButton::clicked, this, &MenuBarExtraView::openMainWindowRequested);
    layout->addWidget(m_openMain);
    return footer;
}

// Safe to call again at any time: it works out the content afresh and makes or drops the form to
// match. For example, a lock while the form is open gives Content::locked and removes the form,
// but m_newPasswordService stays set, so the next unlock leads back to a form for the same
// service.
void MenuBarExtraView::showContent()
{
    const bool unlocked = m_services.lock().state() == VaultLockService::State::unlocked;
    const Content next = !unlocked ? Content::locked : m_newPasswordService ? Content::quickForm : Content::search;
    // m_content starts as locked, so comparing alone would miss the first showing of a locked view
    // and leave the unlock button without the focus. m_contentShown covers that case.
    const bool appeared = !m_contentShown || next != m_content;
    m_contentShown = true;
    m_content = next;

    // The form goes with its editor whenever it leaves the screen, a lock included: coming back
    // brings a new one with a new password.
    if (next != Content::quickForm && m_form) {
        // Out of the view at once; deleted later, since this may run inside the form's own signal.
        m_form->hide();
        // Without a parent the form is out of the host's layout at once, so a new form can take
        // its place before the old one is deleted.
        m_form->setParent(nullptr);
        m_form->deleteLater();
        m_form = nullptr;
    }
    if (next == Content::quickForm && !m_form) {
        m_form = new QuickNewPasswordForm(*m_newPasswordService, m_services, m_context, m_formHost);
        m_form->setObjectName(QStringLiteral("quickForm"));
        connect(m_form, &QuickNewPasswordForm::saved, this, [this] {
            // The service must be cleared before showContent, which would otherwise choose the
            // quick form again. finish comes last because the view may be gone after it.
            m_newPasswordService.reset();
            showContent();
            finish();
        });
        // Goes back to the search without finishing, so the window stays open.
        connect(m_form, &QuickNewPasswordForm::cancelled, this, [this] {
            m_newPasswordService.reset();
            showContent();
        });
        m_formHost->layout()->addWidget(m_form);
    }

    m_locked->setVisible(next == Content::locked);
    m_search->setVisible(next == Content::search);
    m_formHost->setVisible(next == Content::quickForm);
    m_lock->setVisible(unlocked);

    // The focus moves only when the content has changed. A lock signal that leaves the same
    // content on screen does not pull the cursor out of the field being used.
    if (appeared) {
        if (next == Content::search)
            searchAppeared();
        else if (next == Content::locked)
            m_unlock->setFocus(Qt::OtherFocusReason);
        else
            m_form->focusFirstField();
    }
    // These run for every content, not just the search: away from it they empty the hits and the
    // recent copies, so no rows with login data remain behind the locked view.
    refreshResults();
    refreshRecentCopies();
    refreshDates();
}

void MenuBarExtraView::searchAppeared()
{
    // A query that is still there, for example from before a lock or a cancelled form, is kept.
    // Only an empty one is replaced by the initial query.
    if (m_viewModel.query().isEmpty())
        m_viewModel.setQuery(m_initialQuery);
    m_field->setFocus(Qt::OtherFocusReason);
}

// Works in three steps: find the hits, remake the rows if the hits differ, then set what is
// visible. When the search is not shown the hits stay empty, and the second step removes the rows.
void MenuBarExtraView::refreshResults()
{
    std::vector<MenuBarViewModel::Result> results;
    // Nothing is opened for a search that is not on screen.
    if (m_content == Content::search) {
        // The logins are read once and kept between keystrokes; a save or rollback marks them old.
        if (m_itemsStale) {
            try {
                m_items = m_context.fetch<PassItem>();
            } catch (const std::exception&) {
                // A store that cannot be read finds nothing.
                m_items.clear();
            }
            // Cleared after a failed read too, so the store is not asked again at each keystroke.
            // The next attempt follows the next save or rollback.
            m_itemsStale = false;
        }
        results = m_viewModel.results(m_items);
    }

    // With both ends given, lists of different length are unequal too, so going from three hits to
    // two remakes the rows even if the first two match.
    const bool sameHits = std::equal(results.begin(), results.end(), m_results.begin(), m_results.end(),
                                     [](const MenuBarViewModel::Result& a, const MenuBarViewModel::Result& b) {
                                         return a.id == b.id && a.service == b.service && a.rawService == b.rawService
                                             && a.username == b.username && a.hasCode == b.hasCode;
                                     });
    // Replaced even when the rows stay, so that a copy works from the newest results. From here on
    // `results` is moved from, and the code below uses m_results.
    m_results = std::move(results);
    if (!sameHits) {
        // Rows are made again only when the hits change, so that the live codes keep ticking.
        for (MenuBarHitRow* row : m_hits)
            delete row;
        m_hits.clear();
        for (const MenuBarViewModel::Result& result : m_results) {
            auto* row = new MenuBarHitRow(result, m_viewModel.totpAccount(result), m_hitList);
            // The row remembers the id and not an index or reference, as m_results may have been
            // replaced since the row was made. An id no longer among the hits copies nothing.
            connect(row, &MenuBarHitRow::copyRequested, this, [this, id = result.id](MenuBarViewModel::CopyKind kind) {
                for (const MenuBarViewModel::Result& shown : m_results) {
                    if (shown.id == id) {
                        // A copy of the hit: finishing may change the results under it.
                        const MenuBarViewModel::Result hit = shown;
                        copy(kind, hit);
                        return;
                    }
                }
            });
            m_hitLayout->addWidget(row);
            // At once, not on the layout's next turn: the hit is on screen as soon as it is found.
            row->show();
            m_hits.push_back(row);
        }
    }

    const bool hasResults = !m_results.empty();
    m_resultsLabel->setVisible(hasResults);
    m_hitList->setVisible(hasResults);
    m_hint->setVisible(hasResults);
    // The query as typed decides: a query of spaces finds nothing, and says so.
    const QString& query = m_viewModel.query();
    // With an empty query and no hits neither the list nor this line shows; the search is simply
    // waiting for input.
    m_noMatch->setVisible(!hasResults && !query.isEmpty());
    m_noMatchLink->setLinkText(tr("New Password for \u201C%1\u201D\u2026").arg(query));
    showHighlight();
    contentChanged();
}

// m_hits and m_results have the same order and length, so one index serves both. An index past the
// end matches no row and leaves them all plain.
void MenuBarExtraView::showHighlight()
{
    for (size_t i = 0; i < m_hits.size(); ++i)
        m_hits[i]->setHighlighted(static_cast<int>(i) == m_selectedIndex);
}

void MenuBarExtraView::refreshRecentCopies()
{
    // The label's parent is the row, so deleting it takes both of its labels along. The pointers
    // in m_recentAges are dead after this and must be cleared before refreshDates walks the list.
    for (const auto& [age, date] : m_recentAges)
        delete age->parentWidget();
    m_recentAges.clear();
    const QList<ClipboardService::RecentCopy>& copies = m_services.clipboard().recentCopies();
    const bool shown = m_content == Content::search && !copies.isEmpty();
    if (shown) {
        // Newest first, as the clipboard keeps them.
        for (const ClipboardService::RecentCopy& copy :
             copies.first(std::min<qsizetype>(copies.size(), ClipboardService::maximumRecentCopies))) {
            auto* row = new QWidget(m_recentList);
            row->setObjectName(QStringLiteral("recentCopy"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            QLabel* label = extraLabel(copy.label, 12, row);
            label->setObjectName(QStringLiteral("label"));
            // An ignored width hint keeps a long label from claiming more than the row has: it
            // takes the space that is left and is cut off there, while the age beside it stays
            // readable.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            layout->addWidget(label, 1);
            QLabel* age = extraLabel(QString(), 11, row);
            age->setObjectName(QStringLiteral("age"));
            setExtraForeground(age, Palette::secondary());
            layout->addWidget(age);
            m_recentLayout->addWidget(row);
            row->show();
            m_recentAges.emplace_back(age, copy.date);
        }
    }
    m_recentLabel->setVisible(shown);
    m_recentList->setVisible(shown);
    // The age labels were made empty; this fills them now and not at the next tick of the timer.
    refreshDates();
    contentChanged();
}

void MenuBarExtraView::refreshDates()
{
    // One reading of the clock serves all the texts, so the ages and the clearing time agree with
    // each other.
    const Timestamp now = Clock::now();
    for (const auto& [age, date] : m_recentAges)
        age->setText(RelativeDateText::format(date, now));
    const std::optional<Timestamp> clearDate = m_services.clipboard().clearDate();
    m_clipboardStatus->setText(clearDate ? tr("Clipboard clears %1").arg(RelativeDateText::format(*clearDate, now))
                                         : tr("Clipboard is clear"));
}

// Runs at construction and again when the appearance changes. Pixmaps, tints and palettes carry
// their colour with them and have to be set anew.
void MenuBarExtraView::applyColours()
{
    const QColor secondary = Palette::secondary();
    const QColor accent = Palette::interfaceAccent();
    const qreal ratio = devicePixelRatioF();
    m_lockedSymbol->setPixmap(Symbols::pixmap(QStringLiteral("lock.fill"), 24, accent, ratio));
    m_searchSymbol->setPixmap(Symbols::pixmap(QStringLiteral("magnifyingglass"), 13, secondary, ratio));
    QPalette field = m_field->palette();
    // The field draws no background of its own, so the fill of the rounded well shows through.
    field.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(field);
    m_generate->setTint(accent);
    m_settings->setTint(secondary);
    m_lock->setTint(secondary);
    for (QLabel* label : { m_hint, m_noMatchText, m_clipboardStatus })
        setExtraForeground(label, secondary);
    for (const auto& [age, date] : m_recentAges)
        setExtraForeground(age, secondary);
    setExtraForeground(m_divider, Palette::primary(Palette::current(), 0.12));
    // The well looks up its colours while painting, so a repaint is enough.
    m_searchRow->update();
    m_noMatchLink->update();
}

void MenuBarExtraView::contentChanged()
{
    // Tells a surrounding layout that the size hint may have changed, for when the view is
    // embedded in another widget.
    updateGeometry();
    // A window of its own follows its content's height.
    if (isWindow())
        adjustSize();
}

// The hint under the hits wraps, so the height depends on the width. It is asked for at m_width,
// the width the view is fixed to, and not at the layout's preferred width.
QSize MenuBarExtraView::sizeHint() const
{
    QLayout* root = layout();
    const int height = root->hasHeightForWidth() ? root->totalHeightForWidth(m_width) : root->totalSizeHint().height();
    return { m_width, height };
}

bool MenuBarExtraView::copy(MenuBarViewModel::CopyKind kind, const MenuBarViewModel::Result& result)
{
    if (!m_viewModel.copy(kind, result, m_services))
        return false;
    // Nothing here touches a member after this call, since the host may have let go of the view.
    finish();
    return true;
}

bool MenuBarExtraView::copySelected(Qt::KeyboardModifiers modifiers)
{
    // The index can be past the end when the logins changed under the same query: index 3 with two
    // hits is refused.
    if (m_selectedIndex < 0 || m_selectedIndex >= static_cast<int>(m_results.size()))
        return false;
    // Taken by value, because finishing may replace m_results while the hit is still in use.
    const MenuBarViewModel::Result hit = m_results[static_cast<size_t>(m_selectedIndex)];
    using Kind = MenuBarViewModel::CopyKind;
    // Alt wins over Shift; a hit without a code copies nothing, yet the key counts as handled.
    const Kind kind = modifiers.testFlag(Qt::AltModifier) ? Kind::code
        : modifiers.testFlag(Qt::ShiftModifier)           ? Kind::username
                                                          : Kind::password;
    copy(kind, hit);
    return true;
}

void MenuBarExtraView::startNewPassword()
{
    // A blank query still sets the optional, to an empty text. showContent asks whether there is a
    // value, not whether it has characters, so the form opens either way. While the vault is
    // locked, the form waits for the unlock.
    m_newPasswordService = UnicodeText::trimSpaces(m_viewModel.query());
    showContent();
}

bool MenuBarExtraView::moveSelection(int step)
{
    const int count = static_cast<int>(m_results.size());
    if (count == 0)
        return false;
    // Wraps at both ends. With three hits, up from 0 gives -1 % 3 = -1, then (-1 + 3) % 3 = 2;
    // down from 2 gives 0. Adding count is needed because % keeps the minus sign in C++. An index
    // left past the end also lands inside the range again.
    m_selectedIndex = ((m_selectedIndex + step) % count + count) % count;
    showHighlight();
    return true;
}

// With `perform` false it answers whether the key would be used, with true it also acts. Both
// answers have to agree, or the field would claim a key in ShortcutOverride and then not use it.
bool MenuBarExtraView::handleSearchKey(const QKeyEvent& key, bool perform)
{
    // The keypad flag is dropped and Enter turned into Return, so the keypad's keys match the
    // table like the others.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const int pressed = key.key() == Qt::Key_Enter ? Qt::Key_Return : key.key();
    for (const KeyBinding& binding : keyTable()) {
        if (binding.key != pressed || (binding.exactModifiers && *binding.exactModifiers != modifiers))
            continue;
        switch (binding.action) {
        case KeyAction::next:
        case KeyAction::previous:
            // Without hits the arrows are not taken and go on to the field.
            if (m_results.empty())
                return false;
            return !perform || moveSelection(binding.action == KeyAction::next ? 1 : -1);
        case KeyAction::copySelected:
            // The same range check as in copySelected, without the copy.
            if (!perform)
                return m_selectedIndex >= 0 && m_selectedIndex < static_cast<int>(m_results.size());
            return copySelected(modifiers);
        case KeyAction::newPassword:
            if (perform)
                startNewPassword();
            return true;
        case KeyAction::finish:
            // Without a callback there is nothing to finish, so Escape stays free for the host's
            // own use.
            if (!m_onFinish)
                return false;
            if (perform)
                finish();
            return true;
        }
    }
    return false;
}

bool MenuBarExtraView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // The cast holds because buildSearch makes m_searchRow as a SearchWell; the member is a
        // plain QWidget since that class is known in this file alone. Returning false lets the
        // field handle its focus as well.
        static_cast<SearchWell*>(m_searchRow)->setFocused(m_field->hasFocus());
        return false;
    case QEvent::ShortcutOverride:
        // The field's keys come before any shortcut of the host window.
        if (handleSearchKey(*static_cast<QKeyEvent*>(event), false)) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        // True keeps a used key from the field; false lets the field type it or move its cursor.
        return handleSearchKey(*static_cast<QKeyEvent*>(event), true);
    default:
        return false;
    }
}

// Receives keys that the focused child did not accept, so Return unlocks and Escape finishes even
// when the search field is not in use.
void MenuBarExtraView::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && m_content == Content::locked) {
        // "Unlock" is the default button of the locked content.
        event->accept();
        m_unlock->click();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_onFinish) {
        event->accept();
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarExtraView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The texts may be old after a time off screen, and the timer's first tick is a second away.
    refreshDates();
    m_dateTimer.start();
}

void MenuBarExtraView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // No ticks while hidden; showEvent catches up.
    m_dateTimer.stop();
}

// A view made without a callback simply stays as it is.
void MenuBarExtraView::finish()
{
    // Last: the host may close the window and drop the view.
    if (m_onFinish)
        m_onFinish();
}
