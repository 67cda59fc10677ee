/*
 * Builds the login form and keeps its widgets in step with the editor view model. User edits call
 * the model's setters, the model's changed signal runs refresh(), and refresh() leaves a text
 * field alone when it already shows the value. The note is the exception: typed text stays in its
 * editor, marked by m_noteEdited, until save() hands it over through takeNote(). m_refreshing
 * stops the two directions from feeding each other. All widgets must exist before applyColours()
 * first runs, because it and the refresh() at its end use them without null checks, the unreadable
 * notice excepted.
 */
#include "features/passwords/PasswordEditorSheet.h"

#include "app/editing/PasteLimit.h"
#include "app/kit/Appearance.h"
#include "app/kit/IconButton.h"
#include "app/kit/Palette.h"
#include "app/kit/SecretLineEdit.h"
#include "app/kit/ServiceIconView.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/ServiceDomains.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "features/passwords/PasswordStrengthDisplay.h"
#include "features/passwords/TOTPSetupSheet.h"
#include "features/passwords/TOTPSetupViewModel.h"
#include "vault/records/PassGroup.h"
#include "vault/store/ModelContext.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Fixed for each row's label, so the controls line up. Of the sheet's 600 pixels, the margins take
// 44, the label 108 and the gap 12, which leaves 436 for the control column.
constexpr int labelColumnWidth = 108;

// Plain text is forced because some of these labels show text from outside the code, such as an
// account name or an error. With Qt's automatic detection, a name like "<b>x</b>" would be
// rendered as markup instead of shown as typed.
QLabel* editorLabel(const QString& text, int pixelSize, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(pixelSize, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// refresh() calls this on each model change, so an unchanged colour returns early and spares the
// widget a palette change. Three roles are set because labels and buttons take their text colour
// from different ones; only WindowText is compared, standing for the three that are set together.
void setForeground(QWidget* widget, const QColor& colour)
{
    if (widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// setText() moves the cursor to the end and clears the undo history. When a keystroke comes back
// from the model as the same text, skipping the call lets the user go on typing in the middle of a
// field.
void showText(QLineEdit* field, const QString& text)
{
    if (field->text() != text)
        field->setText(text);
}

// The layout is installed on the widget, so a caller can get the widget back through the layout's
// parentWidget(), as buildPasswordRow() does.
QHBoxLayout* rowLayout(QWidget* widget, int spacing)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The texts equal those of the form's rows, and tr() is called in the sheet's context, so the
// notice names a field just as its row label does in each language. The switch has no default,
// which lets a compiler warn about a new enumerator; the empty return serves values outside the
// enum.
QString fieldLabel(PasswordEditorViewModel::Field field)
{
    switch (field) {
    case PasswordEditorViewModel::Field::nickname:
        return PasswordEditorSheet::tr("Nickname");
    case PasswordEditorViewModel::Field::username:
        return PasswordEditorSheet::tr("Username");
    case PasswordEditorViewModel::Field::password:
        return PasswordEditorSheet::tr("Password");
    case PasswordEditorViewModel::Field::note:
        return PasswordEditorSheet::tr("Note");
    case PasswordEditorViewModel::Field::totp:
        return PasswordEditorSheet::tr("Two-factor");
    }
    return {};
}

// The note: text longer than a login's note holds is refused whole, and the sheet is told.
class LoginNoteEditor final : public QPlainTextEdit
{
public:
    // The callback is called without a check, so it must not be empty: calling an empty
    // std::function throws.
    LoginNoteEditor(std::function<void()> refused, QWidget* parent)
        : QPlainTextEdit(parent)
        , m_refused(std::move(refused))
    {
    }

protected:
    // Qt sends both pastes and drops through here. Typed characters and setPlainText() take other
    // ways in, so the limit does not stop typing, and a longer stored note is still shown whole.
    void insertFromMimeData(const QMimeData* source) override
    {
        if (!PasteLimit::admits(textCursor(), *source, PasswordEditorSheet::maxNoteLength)) {
            m_refused();
            return;
        }
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    std::function<void()> m_refused;
};

} // namespace

// The catalogue is prepared in the initialiser list because buildGrid() already needs it for the
// menu's display names. The context is kept by reference and used again in save().
PasswordEditorSheet::PasswordEditorSheet(std::shared_ptr<PasswordEditorViewModel> viewModel, ModelContext& context,
                                         QWidget* parent)
    : QDialog(parent)
    , m_viewModel(std::move(viewModel))
    , m_context(context)
    , m_catalogue(ServiceCatalogue::load())
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_viewModel->title());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addSpacing(18);
    // Null when each stored field opened: then neither the notice nor its spacing enters the
    // layout, and m_unreadable stays null, which applyColours() checks.
    if (QWidget* notice = buildUnreadableNotice()) {
        layout->addWidget(notice);
        layout->addSpacing(14);
    }
    auto* form = new QWidget(this);
    buildGrid(form);
    layout->addWidget(form);

    m_error = editorLabel({}, 12, this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(0, 10, 0, 0);
    layout->addWidget(m_error);

    layout->addSpacing(16);
    m_divider = new QFrame(this);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    layout->addWidget(m_divider);
    layout->addSpacing(16);
    layout->addWidget(buildFooter());
    // From here on only the height varies; adjustSize() takes it from sizeHint().
    setFixedWidth(sheetWidth);

    // Connected once the widgets exist, since refresh() reads them. With the sheet as receiver, Qt
    // drops both connections when it is destroyed, which matters because the model is shared and
    // the appearance object is reached through a shared accessor; either can outlive the sheet.
    connect(m_viewModel.get(), &PasswordEditorViewModel::changed, this, &PasswordEditorSheet::refresh);
    connect(&Appearance::shared(), &Appearance::changed, this, &PasswordEditorSheet::applyColours);
    // This ends in the first refresh(), which fills the fields; adjustSize() must come after it to
    // measure the real content.
    applyColours();
    adjustSize();
}

PasswordEditorSheet::~PasswordEditorSheet()
{
    secureWipe(m_shownNote);
}

// The title is read from the model once. The icon starts with the same "?" that refresh() uses for
// an empty service, so a new login's icon needs no update until a service is entered.
QWidget* PasswordEditorSheet::buildHeader()
{
    auto* header = new QWidget(this);
    auto* layout = rowLayout(header, 12);
    m_icon = new ServiceIconView(QStringLiteral("?"), 36, header);
    m_icon->setObjectName(QStringLiteral("icon"));
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = editorLabel(m_viewModel->title(), 17, header, QFont::Bold);
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle = editorLabel(tr("Encrypted on this computer before it is saved"), 11, header);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts);
    layout->addStretch();
    return header;
}

// Built once, because the model fills its list of unreadable fields only in its constructor. With
// the nickname and the note unreadable, %1 becomes "Nickname, Note". The promise in the text is
// kept by the model's save(), which reuses the stored bytes of such a field while it is empty.
QWidget* PasswordEditorSheet::buildUnreadableNotice()
{
    const std::vector<PasswordEditorViewModel::Field>& fields = m_viewModel->unreadableFields();
    if (fields.empty())
        return nullptr;
    QStringList names;
    for (const PasswordEditorViewModel::Field field : fields)
        names.append(fieldLabel(field));
    m_unreadable = new QWidget(this);
    m_unreadable->setObjectName(QStringLiteral("unreadable"));
    auto* layout = rowLayout(m_unreadable, 6);
    m_unreadableSymbol = new QLabel(m_unreadable);
    layout->addWidget(m_unreadableSymbol, 0, Qt::AlignTop);
    m_unreadableText
        = editorLabel(tr("Some stored fields could not be opened: %1. They stay as they are unless you fill them in.")
                          .arg(names.join(QStringLiteral(", "))),
                      11, m_unreadable);
    m_unreadableText->setWordWrap(true);
    layout->addWidget(m_unreadableText, 1);
    return m_unreadable;
}

// For a row such as Website, `control` is a container and `field` the line edit inside it; without
// `field`, the control itself becomes the label's buddy. The label starts under the control's
// present parent, and adding both to the grid moves them under the form.
void PasswordEditorSheet::addRow(int row, const QString& text, QWidget* control, int lineHeight, QWidget* field)
{
    QLabel* label = editorLabel(text, 13, control->parentWidget());
    label->setFixedWidth(labelColumnWidth);
    // As tall as the control's first line, so that both texts share a line.
    label->setMinimumHeight(lineHeight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Names the field for screen readers.
    label->setBuddy(field ? field : control);
    // Kept so that applyColours() can recolour the labels when the appearance changes.
    m_rowLabels.push_back(label);
    m_grid->addWidget(label, row, 0, Qt::AlignTop);
    m_grid->addWidget(control, row, 1);
}

// Rows 0 to 7 are added from top to bottom. m_grid has to be set first, since addRow() places its
// widgets there.
void PasswordEditorSheet::buildGrid(QWidget* form)
{
    m_grid = new QGridLayout(form);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(10);
    m_grid->setColumnStretch(1, 1);
    const auto field = [form](const char* name, const QString& placeholder) {
        auto* edit = new QLineEdit(form);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(placeholder);
        return edit;
    };

    // Service: any text, or an entry of the catalogue as it is written there.
    auto* serviceRow = new QWidget(form);
    auto* serviceLayout = rowLayout(serviceRow, 6);
    m_service = field("service", tr("Service or website"));
    // textEdited is emitted for the user's edits but not for setText(). What refresh() writes into
    // a field therefore does not return to the model; the other line edits are connected in the
    // same way.
    connect(m_service, &QLineEdit::textEdited, m_viewModel.get(), &PasswordEditorViewModel::setService);
    serviceLayout->addWidget(m_service, 1);
    auto* serviceMenu = m_serviceMenu = new QToolButton(serviceRow);
    serviceMenu->setObjectName(QStringLiteral("serviceMenu"));
    serviceMenu->setAutoRaise(true);
    serviceMenu->setPopupMode(QToolButton::InstantPopup);
    serviceMenu->setAccessibleName(tr("Choose a service"));
    serviceMenu->setToolTip(tr("Choose a service"));
    serviceMenu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(serviceMenu);
    // The menu shows the display name, while choosing an action gives the model the entry as the
    // catalogue writes it; refresh() then puts it into the field. `entry` is captured by value
    // because the loop's reference is gone by the time the action is triggered.
    for (const QString& entry : ServiceCatalogue::load()) {
        QAction* action = menu->addAction(ServiceCatalogue::displayName(entry, m_catalogue));
        connect(action, &QAction::triggered, this, [this, entry] { m_viewModel->setService(entry); });
    }
    serviceMenu->setMenu(menu);
    serviceLayout->addWidget(serviceMenu);
    // Measured once and used as the label height of the rows whose first line is a text field.
    const int lineHeight = m_service->sizeHint().height();
    addRow(0, tr("Service"), serviceRow, lineHeight, m_service);

    // Website, with the hint that says whether it names a domain.
    auto* websiteRow = new QWidget(form);
    auto* websiteLayout = new QVBoxLayout(websiteRow);
    websiteLayout->setContentsMargins(0, 0, 0, 0);
    websiteLayout->setSpacing(4);
    // No placeholder here: refresh() sets it from the service, and again whenever the service
    // changes.
    m_website = field("website", QString());
    connect(m_website, &QLineEdit::textEdited, m_viewModel.get(), &PasswordEditorViewModel::setWebsite);
    websiteLayout->addWidget(m_website);
    m_websiteHint = editorLabel({}, 11, websiteRow);
    m_websiteHint->setObjectName(QStringLiteral("websiteHint"));
    m_websiteHint->setWordWrap(true);
    websiteLayout->addWidget(m_websiteHint);
    addRow(1, tr("Website"), websiteRow, lineHeight, m_website);

    m_nickname = field("nickname", tr("Optional"));
    connect(m_nickname, &QLineEdit::textEdited, m_viewModel.get(), &PasswordEditorViewModel::setNickname);
    addRow(2, tr("Nickname"), m_nickname, lineHeight);

    // Group: "Other" for none, then the groups by their order.
    m_group = new QComboBox(form);
    m_group->setObjectName(QStringLiteral("group"));
    m_group->setAccessibleName(tr("Group"));
    // Added without item data and always at index 0. The handler below turns the missing data into
    // "no group", and groupIndex() returns 0 for the same case.
    m_group->addItem(tr("Other"));
    try {
        for (const std::shared_ptr<PassGroup>& group : currentGroups())
            m_group->addItem(group->decryptedName(), group->id);
    } catch (const std::exception&) {
        // Only "Other" then; Save reads the groups again and keeps the login's own.
    }
    // activated is emitted for a choice by the user, not for the setCurrentIndex() in refresh(),
    // so showing a group does not set it again.
    connect(m_group, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_group->itemData(index);
        m_viewModel->setGroupID(id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt);
    });
    auto* groupRow = new QWidget(form);
    // The wrapper takes the column's full width, which lets the picker keep its own width at the
    // left edge.
    rowLayout(groupRow, 0)->addWidget(m_group, 0, Qt::AlignLeft);
    addRow(3, tr("Group"), groupRow, m_group->sizeHint().height(), m_group);

    m_username = field("username", tr("Email or username"));
    connect(m_username, &QLineEdit::textEdited, m_viewModel.get(), &PasswordEditorViewModel::setUsername);
    addRow(4, tr("Username"), m_username, lineHeight);

    // Built in a statement of its own: the builder sets m_password, which the addRow() call after
    // it passes as the label's buddy. The two-factor row below depends on the same order for
    // m_addTOTP.
    QWidget* passwordRow = buildPasswordRow();
    addRow(5, tr("Password"), passwordRow, lineHeight, m_password);
    QWidget* twoFactor = buildTwoFactorRow();
    // The button can be taller than a text field, and the label must match the taller one: 24 for
    // the field and 32 for the button give a label of 32.
    addRow(6, tr("Two-factor"), twoFactor, std::max(lineHeight, m_addTOTP->sizeHint().height()));

    // Note: a plain editor on a faint rounded card.
    m_noteBackground = new QFrame(form);
    m_noteBackground->setObjectName(QStringLiteral("noteBackground"));
    auto* noteLayout = new QVBoxLayout(m_noteBackground);
    noteLayout->setContentsMargins(4, 4, 4, 4);
    // The refusal goes into the model as its error message, so it appears under the form through
    // refresh() like a failed save.
    m_note = new LoginNoteEditor([this] { m_viewModel->setErrorMessage(PasteLimit::refusal(maxNoteLength)); },
                                 m_noteBackground);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setFont(systemFont(13));
    m_note->setFrameShape(QFrame::NoFrame);
    m_note->setFixedHeight(64);
    // Tab moves on to the next widget instead of putting a tab character into the note.
    m_note->setTabChangesFocus(true);
    // Typing copies nothing: the note reaches the model when it is saved.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText() in refresh() also emits textChanged. Without this check, loading a stored
        // note would count as an edit.
        if (m_refreshing)
            return;
        m_noteEdited = true;
        // A refused paste is forgotten once the note takes an edit.
        const std::optional<QString>& error = m_viewModel->errorMessage();
        // Compared by text, so that typing removes only the paste refusal and a failed save's
        // message stays. Clearing it runs refresh(), which leaves the typed text alone because the
        // model's note has not changed.
        if (error && *error == PasteLimit::refusal(maxNoteLength))
            m_viewModel->setErrorMessage(std::nullopt);
    });
    noteLayout->addWidget(m_note);
    addRow(7, tr("Note"), m_noteBackground, lineHeight, m_note);
}

// Two stacked lines: the field with its buttons, and below it the strength caption, which
// refresh() hides when there is nothing to rate.
QWidget* PasswordEditorSheet::buildPasswordRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // The widget made here has no variable of its own; line->parentWidget() fetches it when the
    // line is added to the column.
    auto* line = rowLayout(new QWidget(row), 6);
    m_password = new SecretLineEdit(row);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setPlaceholderText(tr("Password"));
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPixelSize(13);
    m_password->setFont(monospaced);
    m_password->setEchoMode(QLineEdit::Password);
    connect(m_password, &QLineEdit::textEdited, m_viewModel.get(), &PasswordEditorViewModel::setPassword);
    line->addWidget(m_password, 1);
    m_generate = new QPushButton(tr("Generate"), row);
    m_generate->setObjectName(QStringLiteral("generate"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and one with the focus
    // would take Return away from Save. Remove, Add and Cancel switch it off too.
    m_generate->setAutoDefault(false);
    connect(m_generate, &QPushButton::clicked, this, &PasswordEditorSheet::generatePassword);
    line->addWidget(m_generate);
    // The button flips only the model's flag; the field's echo mode and this button's title and
    // symbol follow in refresh(). The starting values are those of a hidden password.
    m_visibility = new IconButton(
        tr("Show Password"), QStringLiteral("eye"), Palette::secondary(),
        [this] { m_viewModel->setPasswordVisible(!m_viewModel->isPasswordVisible()); }, row);
    m_visibility->setObjectName(QStringLiteral("passwordVisibility"));
    line->addWidget(m_visibility);
    layout->addWidget(line->parentWidget());

    // The strength caption, while there is a password.
    m_strength = new QWidget(row);
    m_strength->setObjectName(QStringLiteral("strength"));
    auto* caption = rowLayout(m_strength, 8);
    m_strengthBar = new QProgressBar(m_strength);
    m_strengthBar->setObjectName(QStringLiteral("strengthBar"));
    // Five values from 0 to 4, so one step is a quarter of the bar, about 30 of its 120 pixels.
    m_strengthBar->setRange(0, 4);
    m_strengthBar->setTextVisible(false);
    m_strengthBar->setFixedSize(120, 6);
    caption->addWidget(m_strengthBar);
    m_strengthText = editorLabel({}, 11, m_strength);
    m_strengthText->setObjectName(QStringLiteral("strengthText"));
    caption->addWidget(m_strengthText);
    caption->addStretch();
    layout->addWidget(m_strength);
    return row;
}

// Both states of the row are built here, and refresh() shows exactly one: the status line when the
// model has an account, the Add line when it has none.
QWidget* PasswordEditorSheet::buildTwoFactorRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    // The account that Save will store, and "Remove".
    m_totpStatus = new QWidget(row);
    m_totpStatus->setObjectName(QStringLiteral("totpStatus"));
    auto* status = rowLayout(m_totpStatus, 6);
    m_totpSymbol = new QLabel(m_totpStatus);
    status->addWidget(m_totpSymbol);
    m_totpName = editorLabel({}, 13, m_totpStatus);
    m_totpName->setObjectName(QStringLiteral("totpName"));
    status->addWidget(m_totpName);
    status->addStretch();
    m_removeTOTP = new QPushButton(tr("Remove"), m_totpStatus);
    m_removeTOTP->setObjectName(QStringLiteral("removeTOTP"));
    m_removeTOTP->setAutoDefault(false);
    // Takes the account out of the form only; the stored login keeps its code until Save, so
    // Cancel still leaves it untouched.
    connect(m_removeTOTP, &QPushButton::clicked, this, [this] { m_viewModel->setTOTPAccount(std::nullopt); });
    status->addWidget(m_removeTOTP);
    layout->addWidget(m_totpStatus);

    m_totpAdd = new QWidget(row);
    auto* add = rowLayout(m_totpAdd, 8);
    m_addTOTP = new QPushButton(tr("Add Two-Factor Code…"), m_totpAdd);
    m_addTOTP->setObjectName(QStringLiteral("addTOTP"));
    m_addTOTP->setAutoDefault(false);
    // Sets the model's flag and nothing more. The changed signal leads through refresh() to
    // presentSetupSheet(), which opens the setup.
    connect(m_addTOTP, &QPushButton::clicked, this, [this] { m_viewModel->setTOTPSetupPresented(true); });
    add->addWidget(m_addTOTP);
    add->addStretch();
    layout->addWidget(m_totpAdd);
    return row;
}

// The validation text stands left of the buttons and, by the model's rule, is filled only for a
// new login that cannot be saved yet.
QWidget* PasswordEditorSheet::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* layout = rowLayout(footer, 6);
    m_validation = editorLabel({}, 11, footer);
    m_validation->setObjectName(QStringLiteral("validation"));
    layout->addWidget(m_validation);
    layout->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), footer);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    // Nothing has to be undone: the edits live in the view model, and the stored record is touched
    // only in its save().
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(m_cancel);
    // The one default button: Return presses it, and does nothing while it is disabled.
    m_save = new QPushButton(tr("Save"), footer);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &PasswordEditorSheet::save);
    layout->addWidget(m_save);
    return footer;
}

// The hint, the notice and the error wrap, so their height depends on the width. The layout is
// therefore asked for its height at the sheet's fixed width; the plain size hint serves only when
// no item's height depends on width.
QSize PasswordEditorSheet::sizeHint() const
{
    QLayout* content = layout();
    const int height
        = content->hasHeightForWidth() ? content->totalHeightForWidth(sheetWidth) : content->totalSizeHint().height();
    return { sheetWidth, height };
}

// Reads the context anew on each call and passes on what fetch() throws; both callers catch it.
// The stable sort keeps groups of equal order as fetched: orders 2, 0, 0 come out as the two zeros
// in their fetched sequence, then 2.
std::vector<std::shared_ptr<PassGroup>> PasswordEditorSheet::currentGroups() const
{
    std::vector<std::shared_ptr<PassGroup>> groups = m_context.fetch<PassGroup>();
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    return groups;
}

int PasswordEditorSheet::groupIndex() const
{
    const std::optional<QUuid>& id = m_viewModel->groupID();
    if (!id)
        return 0;
    // With "Other", "Work" and "Home" in the picker, the id of "Home" gives 2; an id not in the
    // list gives -1, which becomes 0.
    const int index = m_group->findData(*id);
    // A group that is no longer offered is saved as none, so the picker says so.
    return index < 0 ? 0 : index;
}

// Icons and pixmaps are drawn in a fixed colour and do not follow a palette, so they are made
// again here along with the text colours.
void PasswordEditorSheet::applyColours()
{
    const QColor secondary = Palette::secondary();
    setForeground(m_subtitle, secondary);
    for (QLabel* label : m_rowLabels)
        setForeground(label, secondary);
    setForeground(m_strengthText, secondary);
    setForeground(m_validation, secondary);
    setForeground(m_error, Palette::danger());
    setForeground(m_removeTOTP, Palette::danger());
    setForeground(m_totpName, Palette::interfaceAccent());
    // Drawn for the screen's pixel ratio, so that the symbol stays sharp on a dense display.
    m_totpSymbol->setPixmap(
        Symbols::pixmap(QStringLiteral("checkmark.seal.fill"), 13, Palette::interfaceAccent(), devicePixelRatioF()));
    m_addTOTP->setIcon(Symbols::icon(QStringLiteral("lock.rotation"), 13, Palette::primary()));
    m_serviceMenu->setIcon(Symbols::icon(QStringLiteral("chevron.down"), 13, Palette::primary()));
    m_generate->setIcon(Symbols::icon(QStringLiteral("wand.and.stars"), 13, Palette::primary()));
    m_visibility->setTint(secondary);
    if (m_unreadable) {
        setForeground(m_unreadableText, secondary);
        m_unreadableSymbol->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                                      Palette::warning(), devicePixelRatioF()));
    }
    // The divider is a frame one pixel high that fills its own background, so the Window role is
    // the line's colour.
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, Palette::primary(Palette::current(), 0.12));
    m_divider->setPalette(divider);
    // A faint fill with its border drawn inside the edge; the editor itself is see-through.
    m_noteBackground->setStyleSheet(
        QStringLiteral("#noteBackground { background-color: %1; border: 1px solid %2; border-radius: 6px; }"
                       " QPlainTextEdit { background: transparent; }")
            .arg(Palette::primary(Palette::current(), 0.05).name(QColor::HexArgb),
                 Palette::withOpacity(Palette::cardBorder(), 0.6).name(QColor::HexArgb)));
    // The website hint's colour depends on the model as well as on the palette, so it is set in
    // refresh() and has to be renewed from here.
    refresh();
}

// The changed signal does not say which value changed, so the whole form is compared each time. A
// call made while m_refreshing is set returns at once and is not repeated later; code between
// setting and clearing the flag must therefore not change the model, or the form would miss it.
void PasswordEditorSheet::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const PasswordEditorViewModel& model = *m_viewModel;
    // isVisibleTo() tells whether a widget would show once the sheet does. isVisible() would be
    // false for these lines during construction, when the sheet itself is still hidden.
    const bool wasStrengthShown = m_strength->isVisibleTo(this);
    const bool wasErrorShown = m_error->isVisibleTo(this);
    const bool hadAccount = m_totpStatus->isVisibleTo(this);

    const QString& service = model.service();
    showText(m_service, service);
    const QString iconService = service.isEmpty() ? QStringLiteral("?") : service;
    // This runs for a keystroke in any field, so the icon is touched only when its service
    // differs.
    if (m_icon->service() != iconService)
        m_icon->setService(iconService);

    // The domain known for the service is only suggested as a placeholder; it does not enter the
    // model's website.
    m_website->setPlaceholderText(domainForService(service).value_or(tr("example.com")));
    showText(m_website, model.website());
    // An empty website counts as valid, so the neutral hint also stands under an empty field.
    const bool websiteValid = model.isWebsiteValid();
    m_websiteHint->setText(websiteValid ? tr("Password AutoFill offers this login on this website.")
                                        : tr("Enter a website such as example.com."));
    setForeground(m_websiteHint, websiteValid ? Palette::secondary() : Palette::danger());

    showText(m_nickname, model.nickname());
    m_group->setCurrentIndex(groupIndex());
    showText(m_username, model.username());

    const QString& password = model.password();
    showText(m_password, password);
    const bool visible = model.isPasswordVisible();
    m_password->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    m_visibility->setTitle(visible ? tr("Hide Password") : tr("Show Password"));
    m_visibility->setSystemImage(visible ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    // The call fills the bar and its text and also returns a value; zero hides the whole caption.
    m_strength->setVisible(showPasswordStrength(password, *m_strengthBar, *m_strengthText) != 0);

    const std::optional<TOTPAccount>& account = model.totpAccount();
    m_totpStatus->setVisible(account.has_value());
    m_totpAdd->setVisible(!account);
    // Without an account the old name may stay, since its line is hidden. An account with an empty
    // display name still needs a visible text, hence "Code set up".
    if (account) {
        const QString name = account->displayName();
        m_totpName->setText(name.isEmpty() ? tr("Code set up") : name);
    }

    // Told apart by identity, not by content: the text shown shares the model's note until the
    // model takes another one, and comparing megabytes on every refresh is what this avoids.
    if (model.note().constData() != m_shownNote.constData() || model.note().size() != m_shownNote.size()) {
        secureWipe(m_shownNote);
        // QString shares its data on assignment, so both strings now point to one buffer. That is
        // what makes the pointer comparison above find them equal on the next refresh.
        m_shownNote = model.note();
        m_note->setPlainText(m_shownNote);
        // The editor now holds the model's note, so takeNote() has nothing to hand over.
        m_noteEdited = false;
    }

    m_error->setText(model.errorMessage().value_or(QString()));
    m_error->setVisible(model.errorMessage().has_value());
    m_validation->setText(model.validationMessage().value_or(QString()));
    m_save->setEnabled(model.canSave());
    // Cleared before the steps below, so that a model change they cause is shown instead of
    // ignored.
    m_refreshing = false;

    // The height follows the content, shrinking too when a line goes away. Layouts learn of a line
    // shown or hidden only through posted events; tell them now, so that the sheet never flickers.
    bool resized = false;
    // The lines whose coming and going changes the height. m_totpAdd needs no entry, because it
    // switches exactly when m_totpStatus does.
    const std::pair<QWidget*, bool> lines[]
        = { { m_strength, wasStrengthShown }, { m_error, wasErrorShown }, { m_totpStatus, hadAccount } };
    for (const auto& [widget, wasShown] : lines) {
        if (widget->isVisibleTo(this) == wasShown)
            continue;
        // For the strength caption this visits the password row and then the form. The error label
        // lies directly in the sheet, so its loop has no step to take.
        for (QWidget* ancestor = widget->parentWidget(); ancestor && ancestor != this;
             ancestor = ancestor->parentWidget())
            ancestor->updateGeometry();
        resized = true;
    }
    if (resized)
        adjustSize();
    presentSetupSheet();
}

// Acts only when the flag and the pointer disagree, so the many refreshes while the setup is open
// neither open a second one nor disturb the first.
void PasswordEditorSheet::presentSetupSheet()
{
    const bool presented = m_viewModel->isTOTPSetupPresented();
    if (presented && !m_setupSheet) {
        // Suggested from the form as it is now: the service as lists show it, the username as typed.
        const QString issuer = ServiceCatalogue::displayName(m_viewModel->service(), m_catalogue);
        auto* sheet = new TOTPSetupSheet(
            new TOTPSetupViewModel(issuer, m_viewModel->username()),
            [this](const TOTPAccount& account) { m_viewModel->setTOTPAccount(account); }, this);
        sheet->setWindowModality(Qt::WindowModal);
        // Stored before open(), so that a refresh during opening already finds the sheet.
        m_setupSheet = sheet;
        // finished arrives whether the setup was accepted or rejected. The sheet is still emitting
        // its signal, so it is deleted later rather than here. The pointer is cleared before the
        // flag, because clearing the flag runs refresh(), which would otherwise reject a sheet
        // that has just finished.
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            sheet->deleteLater();
            if (m_setupSheet == sheet)
                m_setupSheet = nullptr;
            m_viewModel->setTOTPSetupPresented(false);
        });
        sheet->open();
    } else if (!presented && m_setupSheet) {
        // This also ends in the finished handler above; the flag is already false there, so the
        // model sends no further signal.
        m_setupSheet->reject();
    }
}

// Nothing to do with the result here: the model shows a new password or sets its error message,
// and both reach the form through changed.
void PasswordEditorSheet::generatePassword()
{
    m_viewModel->generatePassword(generatedLength);
}

// The flag is read and cleared in one step, so a second Save without typing in between does
// nothing here. A note that was not edited is never read back, which keeps line breaks the editor
// shows differently from altering it.
void PasswordEditorSheet::takeNote()
{
    if (!std::exchange(m_noteEdited, false))
        return;
    {
        // The editor shows this text already.
        const QScopedValueRollback<bool> taking(m_refreshing, true);
        // The new note makes the model emit changed. With the flag set, refresh() returns at once;
        // otherwise it would see a new buffer and call setPlainText(), losing the cursor and the
        // undo history.
        m_viewModel->setNote(m_note->toPlainText());
    }
    secureWipe(m_shownNote);
    // Shares the model's buffer again, so the next refresh() takes the note as already shown.
    m_shownNote = m_viewModel->note();
}

// Checked here as well as by the disabled button, because this method is public and the model's
// save() does not call canSave() itself.
void PasswordEditorSheet::save()
{
    if (!m_viewModel->canSave())
        return;
    // Must come before the model's save(), which encrypts the note it holds; text still in the
    // editor would not be stored.
    takeNote();
    std::vector<std::shared_ptr<PassGroup>> groups;
    try {
        groups = currentGroups();
    } catch (const std::exception& error) {
        // Without the groups the login would lose its own: store nothing.
        m_viewModel->setErrorMessage(tr("Failed to save item:") + u' ' + Error::describe(error, "PasswordEditorSheet"));
        return;
    }
    // On false the model has already set its error message, which is on show by now, and the sheet
    // stays open with the input intact.
    if (m_viewModel->save(m_context, groups))
        accept();
}
