/*
 * Shows one of four pages, picked by the model's mode, beneath a fixed header, and turns clicks
 * and keys into calls to three callbacks. The constructor builds the pages, connects the model's
 * signals and then calls showMode, which sets the page and the focus and ends in refreshRows.
 * refreshRows rebuilds the list from the model's sections; a click or Return goes through pickRow
 * back to the model's login. Typed search text goes to the model, whose signal brings the new rows
 * back. The model is held by reference, so it must outlive the view.
 */
#include "autofill-extension/view/CredentialProviderView.h"

#include "autofill-extension/view/CredentialListModel.h"
#include "autofill-extension/view/CredentialRowDelegate.h"
#include "autofill-extension/view/ProviderStyle.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using Mode = CredentialProviderViewModel::Mode;

namespace CredentialProviderViewDetail {

QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // Return is the view's to give (a button with focus inside a dialog would take it otherwise).
    button->setAutoDefault(false);
    return button;
}

// Changes one role in a copy of the widget's palette, so its other colours stay as they were. A
// QLabel draws its text in WindowText.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

bool isListMode(Mode mode)
{
    return mode == Mode::accounts || mode == Mode::codes;
}

// Adds one login row for each position, in the order given. The positions index `logins`, so both
// must come from the same state of the model. The empty first field is what marks the row as a
// login.
void appendRows(QList<CredentialListModel::Row>& rows, const QList<AutoFillCredential>& logins,
                const QList<qsizetype>& positions)
{
    for (const qsizetype i : positions) {
        const AutoFillCredential& login = logins.at(i);
        rows.append({ QString(), login.id, login.title, login.username, login.domain });
    }
}

} // namespace CredentialProviderViewDetail

using namespace CredentialProviderViewDetail;

// The callbacks are called without a check, so each must hold a function; calling an empty
// std::function throws.
CredentialProviderView::CredentialProviderView(CredentialProviderViewModel& model,
                                               std::function<void(const AutoFillCredential&)> select,
                                               std::function<void()> cancel, std::function<void()> finishConfiguration,
                                               QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_select(std::move(select))
    , m_cancel(std::move(cancel))
    , m_finishConfiguration(std::move(finishConfiguration))
{
    setObjectName(QStringLiteral("credentialProviderView"));
    // These are the class's own constants, which hide QWidget's functions of the same names.
    setFixedSize(width, height);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_pages = new QStackedWidget(this);
    m_loadingPage = makeLoadingPage();
    m_configurationPage
        = makeMessagePage(static_cast<int>(ProviderStyle::Symbol::key),
                          tr("Open Moravelle and turn on Password AutoFill in Settings to fill your saved passwords."),
                          tr("Done"), nullptr, &m_doneButton);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    // The message passed here is only a starting value; errorMessageChanged and showMode set it
    // again.
    m_errorPage = makeMessagePage(static_cast<int>(ProviderStyle::Symbol::lock), m_model.errorMessage(), tr("Close"),
                                  &m_errorText, &m_closeButton);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_listPage = makeListPage();
    for (QWidget* page : { m_loadingPage, m_configurationPage, m_errorPage, m_listPage })
        m_pages->addWidget(page);
    column->addWidget(m_pages, 1);

    connect(m_doneButton, &QPushButton::clicked, this, [this] { m_finishConfiguration(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { m_cancel(); });
    connect(&m_model, &CredentialProviderViewModel::modeChanged, this, &CredentialProviderView::showMode);
    connect(&m_model, &CredentialProviderViewModel::errorMessageChanged, this,
            [this] { m_errorText->setText(m_model.errorMessage()); });
    connect(&m_model, &CredentialProviderViewModel::credentialsChanged, this, &CredentialProviderView::refreshRows);
    connect(&m_model, &CredentialProviderViewModel::requestedServicesChanged, this,
            &CredentialProviderView::refreshRows);
    connect(&m_model, &CredentialProviderViewModel::searchTextChanged, this, [this] {
        // When the change came from typing, the field already holds this text. Setting it again
        // would move the cursor to the end in the middle of an edit.
        if (m_search->text() != m_model.searchText())
            m_search->setText(m_model.searchText());
        refreshRows();
    });
    // The model may already be past its first mode, and no signal tells of that, so the current
    // one is shown now. This must come after the pages are built, because showMode uses their
    // widgets.
    showMode();
}

CredentialProviderView::~CredentialProviderView() = default;

QWidget* CredentialProviderView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* symbol = new ProviderStyle::SymbolView(ProviderStyle::Symbol::lockShield, 18, header);
    symbol->setObjectName(QStringLiteral("headerSymbol"));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* name = new QLabel(tr("Moravelle"), header);
    name->setObjectName(QStringLiteral("headerTitle"));
    name->setFont(ProviderStyle::headlineFont(font()));
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    QPushButton* cancel = makeButton(tr("Cancel"), QStringLiteral("cancelButton"), header);
    connect(cancel, &QPushButton::clicked, this, [this] { m_cancel(); });
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    return header;
}

QWidget* CredentialProviderView::makeLoadingPage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* spinner = new QProgressBar(page);
    // An equal minimum and maximum of 0 makes the bar a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(tr("Unlocking Moravelle…"), page);
    label->setObjectName(QStringLiteral("loadingText"));
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Builds a centred symbol, text and button. `textLabel` may be null when the text will not change
// later; `button` is written without a check and must not be null. The button gets an empty object
// name, which the caller replaces.
QWidget* CredentialProviderView::makeMessagePage(int symbol, const QString& text, const QString& buttonText,
                                                 QLabel** textLabel, QPushButton** button)
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    // The symbol is as tall as a line of the large title font, so it grows with the view's font.
    const int side = QFontMetrics(ProviderStyle::largeTitleFont(font())).height();
    column->addWidget(new ProviderStyle::SymbolView(static_cast<ProviderStyle::Symbol>(symbol), side, page), 0,
                      Qt::AlignHCenter);
    auto* label = new QLabel(text, page);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(label);
    QPushButton* action = makeButton(buttonText, QString(), page);
    column->addWidget(action, 0, Qt::AlignHCenter);
    column->addStretch(1);
    if (textLabel)
        *textLabel = label;
    *button = action;
    return page;
}

QWidget* CredentialProviderView::makeListPage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("searchField"));
    auto* searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(10, 10, 10, 10);
    searchBox->addWidget(m_search);
    column->addLayout(searchBox);
    // textEdited is sent for the user's typing but not for setText, so text that comes from the
    // model is not sent back to it.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setSearchText(text); });

    m_rows = new CredentialListModel(this);
    m_list = new QListView(page);
    m_list->setObjectName(QStringLiteral("credentialList"));
    m_list->setModel(m_rows);
    // setItemDelegate does not take ownership, so the list is made the delegate's parent and
    // deletes it.
    m_list->setItemDelegate(new CredentialRowDelegate(font(), m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_list, &QListView::clicked, this, &CredentialProviderView::pickRow);

    m_emptyText = new QLabel(page);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    // The label lies over the list, so clicks and wheel turns have to pass through it.
    m_emptyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColour(m_emptyText, ProviderStyle::secondary(palette()));

    // Both widgets go into the same cell, which lays the empty text over the middle of the list.
    auto* over = new QGridLayout;
    over->setContentsMargins(0, 0, 0, 0);
    over->addWidget(m_list, 0, 0);
    over->addWidget(m_emptyText, 0, 0, Qt::AlignCenter);
    column->addLayout(over, 1);
    return page;
}

void CredentialProviderView::showMode()
{
    switch (m_model.mode()) {
    case Mode::loading:
        m_pages->setCurrentWidget(m_loadingPage);
        // The loading page has no control to focus, so the view takes the focus itself and Escape
        // still reaches keyPressEvent.
        setFocus();
        break;
    case Mode::configuration:
        m_pages->setCurrentWidget(m_configurationPage);
        m_doneButton->setFocus();
        break;
    case Mode::error:
        m_errorText->setText(m_model.errorMessage());
        m_pages->setCurrentWidget(m_errorPage);
        m_closeButton->setFocus();
        break;
    case Mode::accounts:
    case Mode::codes: {
        const bool codes = m_model.mode() == Mode::codes;
        m_search->setPlaceholderText(codes ? tr("Search codes") : tr("Search passwords"));
        m_emptyText->setText(codes ? tr("No saved two-factor codes.") : tr("No saved passwords."));
        // The page is switched before its field is focused, since a widget on a hidden page cannot
        // take the focus at once.
        m_pages->setCurrentWidget(m_listPage);
        m_search->setFocus();
        break;
    }
    }
    // The modes differ in their headings and logins, and modes without a list need the old rows
    // removed, so the rows are rebuilt on each change.
    refreshRows();
}

void CredentialProviderView::refreshRows()
{
    const Mode mode = m_model.mode();
    if (!isListMode(mode)) {
        // Drops the titles and user names once the list is no longer shown. The check avoids a
        // needless model reset.
        if (m_rows->rowCount() > 0)
            m_rows->setRows({});
        return;
    }
    // The suggested and the other logins, read together: the same lists, filtered once.
    const CredentialProviderViewModel::Sections sections = m_model.sections();
    // The sections hold positions in this list, not logins, so nothing may change the model
    // between reading the two.
    const QList<AutoFillCredential>& logins = m_model.credentials();
    QList<CredentialListModel::Row> rows;
    // Room for at most two headings besides the logins.
    rows.reserve(sections.suggested.size() + sections.other.size() + 2);
    if (!sections.suggested.isEmpty()) {
        rows.append({ tr("Suggested"), {}, {}, {}, {} });
        appendRows(rows, logins, sections.suggested);
    }
    // This heading is added even when no logins follow it. An empty list therefore still has a
    // row, and the empty text below depends on hasLogins rather than on the row count.
    rows.append({ mode == Mode::codes ? tr("Two-Factor Codes") : tr("All Passwords"), {}, {}, {}, {} });
    appendRows(rows, logins, sections.other);

    // The login that was current stays current where it is still listed; otherwise the first one
    // is, so that Return fills the top suggestion or the first match of a search.
    const QModelIndex current = m_list->currentIndex();
    // Has to be read before setRows: the reset clears the view's current index, and the old row
    // number means nothing in the new list.
    const QUuid currentId = current.isValid() ? m_rows->row(current.row()).id : QUuid();
    m_rows->setRows(std::move(rows));
    // Say the login in row 4 was current and a search leaves a heading in row 0 and that login in
    // row 1: rowOf gives 1 and it stays current. If a different login is left instead, rowOf gives
    // -1, and the loop passes over row 0 and takes row 1.
    int again = currentId.isNull() ? -1 : m_rows->rowOf(currentId);
    for (int row = 0; again < 0 && row < m_rows->rowCount(); ++row) {
        if (m_rows->row(row).heading.isEmpty())
            again = row;
    }
    if (again >= 0)
        m_list->setCurrentIndex(m_rows->index(again));
    m_emptyText->setVisible(!m_rows->hasLogins());
}

// Finds the login by id, because rows hold only what they show and their numbers do not match
// positions in the model. Headings and an invalid index, as when nothing is current, are ignored.
// If the model no longer has the id, nothing is selected.
void CredentialProviderView::pickRow(const QModelIndex& index)
{
    if (!index.isValid() || index.model() != m_rows || index.data(CredentialListModel::HeadingRole).toBool())
        return;
    const QUuid id = m_rows->row(index.row()).id;
    for (const AutoFillCredential& login : m_model.credentials()) {
        if (login.id == id) {
            m_select(login);
            // Leaves at once, so the loop does not go on over the model's list after the callback
            // has run.
            return;
        }
    }
}

void CredentialProviderView::moveCurrent(int step)
{
    const int count = m_rows->rowCount();
    // With nothing current, the start lies just outside the list: down begins at -1 and tries row
    // 0 first, up begins at the count and tries the last row.
    int row = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : (step > 0 ? -1 : count);
    // From row 1 with a heading in row 2, a step of 1 passes over row 2 and lands on row 3. Past
    // either end the loop stops and the current row is kept, with no wrapping round.
    for (row += step; row >= 0 && row < count; row += step) {
        if (!m_rows->row(row).heading.isEmpty())
            continue;
        const QModelIndex next = m_rows->index(row);
        m_list->setCurrentIndex(next);
        m_list->scrollTo(next);
        return;
    }
}

// Gets keys that the focused child leaves unhandled. A one-line field ignores Up, Down and Escape,
// so the list can be moved through while the search field keeps the focus.
void CredentialProviderView::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so that the keypad's Enter counts as a plain key. Combinations
    // with Shift, Ctrl or Alt go to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plain) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Mode mode = m_model.mode();
    switch (event->key()) {
    case Qt::Key_Escape:
        m_cancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mode == Mode::configuration)
            m_doneButton->click();
        else if (mode == Mode::error)
            m_closeButton->click();
        else if (isListMode(mode))
            pickRow(m_list->currentIndex());
        // Return is consumed in the loading mode too, where it does nothing, so it does not travel
        // on to a parent widget.
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (isListMode(mode)) {
            moveCurrent(event->key() == Qt::Key_Down ? 1 : -1);
            return;
        }
        break;
    default:
        break;
    }
    // The base class ignores the event, which lets it go on to the parent.
    QWidget::keyPressEvent(event);
}
