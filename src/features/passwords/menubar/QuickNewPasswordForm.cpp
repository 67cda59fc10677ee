/*
 * Shows and edits a PasswordEditorViewModel, which holds the form's service, username and
 * password. Typing goes from the fields into the editor, and its `changed` signal brings
 * refresh(), which writes the values, strength, status and button state back to the widgets. An
 * event filter on the two fields turns Return into saveAndCopy() and Escape into `cancelled`, the
 * same ends the two footer buttons reach. Saving comes before copying, and `saved` is emitted only
 * after both. The widgets must all exist before the first refresh(), so the constructor connects
 * `changed` last.
 */
#include "features/passwords/menubar/QuickNewPasswordForm.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/IconButton.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"
#include "app/layout/SectionLabel.h"
#include "app/shell/clipboard/FieldCopy.h"
#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/UnicodeText.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "features/passwords/PasswordStrengthDisplay.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int quickLabelWidth = 64;

// Plain text keeps a status or error message from being read as markup if it happens to contain
// tags.
QLabel* quickLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(pixelSize));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// refresh() comes through here on each change of the editor, so an unchanged colour returns early
// and spares the widget a palette change and its repaint.
void setQuickForeground(QWidget* widget, const QColor& colour)
{
    if (widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QHBoxLayout* quickRow(QWidget* widget, int spacing)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Qt reports the main key as Key_Return and the keypad's as Key_Enter; both count.
bool isReturn(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

QuickNewPasswordForm::QuickNewPasswordForm(const QString& service, AppServices& services, ModelContext& context,
                                           QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_context(context)
    , m_editor(std::make_unique<PasswordEditorViewModel>())
{
    // The editor gets its service and first password while nothing is connected to it, because
    // refresh() would use widgets that are still null. The applyColours() call at the end of the
    // constructor shows these values.
    m_editor->setService(service);
    generateAnother();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new SectionLabel(tr("New Password"), this));

    m_service = new QLineEdit(this);
    m_service->setObjectName(QStringLiteral("service"));
    m_service->setAccessibleName(tr("Service"));
    m_service->setPlaceholderText(tr("Website or app"));
    // textEdited fires for the user's typing but not for setText(), so refresh() can write to the
    // field without sending the text back to the editor. The editor is destroyed before the child
    // widgets, and Qt then drops the connection by itself.
    connect(m_service, &QLineEdit::textEdited, m_editor.get(), &PasswordEditorViewModel::setService);
    layout->addWidget(buildFieldRow(tr("Service"), m_service));

    m_username = new QLineEdit(this);
    m_username->setObjectName(QStringLiteral("username"));
    m_username->setAccessibleName(tr("Username"));
    m_username->setPlaceholderText(tr("Email or username"));
    connect(m_username, &QLineEdit::textEdited, m_editor.get(), &PasswordEditorViewModel::setUsername);
    layout->addWidget(buildFieldRow(tr("Username"), m_username));

    layout->addWidget(buildPasswordRow());
    layout->addWidget(buildStrengthRow());

    m_status = quickLabel({}, 11, this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    layout->addWidget(buildFooter());

    for (QLineEdit* field : { m_service, m_username })
        field->installEventFilter(this);
    connect(m_editor.get(), &PasswordEditorViewModel::changed, this, &QuickNewPasswordForm::refresh);
    connect(&Appearance::shared(), &Appearance::changed, this, &QuickNewPasswordForm::applyColours);
    applyColours();
}

// Defined here, where PasswordEditorViewModel is a complete type: the header only declares it, and
// the unique_ptr needs the full type to delete it.
QuickNewPasswordForm::~QuickNewPasswordForm() = default;

// `field` arrives as a child of the form and is moved under the new row by the layout. The label
// is remembered in m_fieldLabels so that applyColours() can reach it.
QWidget* QuickNewPasswordForm::buildFieldRow(const QString& text, QLineEdit* field)
{
    auto* row = new QWidget(this);
    auto* layout = quickRow(row, 8);
    QLabel* label = quickLabel(text, 12, row);
    label->setFixedWidth(quickLabelWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_fieldLabels.push_back(label);
    layout->addWidget(label);
    layout->addWidget(field, 1);
    return row;
}

QWidget* QuickNewPasswordForm::buildPasswordRow()
{
    m_passwordRow = new QWidget(this);
    // The style sheet in applyColours() selects the row by this name; renaming one without the
    // other loses the tinted background. Selecting by name also keeps the background off the row's
    // children.
    m_passwordRow->setObjectName(QStringLiteral("passwordRow"));
    m_passwordRow->setAttribute(Qt::WA_StyledBackground);
    auto* layout = quickRow(m_passwordRow, 8);
    layout->setContentsMargins(10, 8, 10, 8);

    m_password = new QLabel(m_passwordRow);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setTextFormat(Qt::PlainText);
    // Not selectable: on X11 a mouse selection would leave the password in the primary selection,
    // unmarked and beyond the reach of the clipboard's clearing. Copying is Save & Copy's job.
    m_password->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPixelSize(15);
    monospaced.setWeight(QFont::DemiBold);
    m_password->setFont(monospaced);
    layout->addWidget(m_password);
    layout->addStretch();

    m_generate = new IconButton(
        tr("Generate Another"), QStringLiteral("arrow.clockwise"), Palette::secondary(), [this] { generateAnother(); },
        m_passwordRow);
    m_generate->setObjectName(QStringLiteral("generateAnother"));
    layout->addWidget(m_generate);
    return m_passwordRow;
}

QWidget* QuickNewPasswordForm::buildStrengthRow()
{
    auto* row = new QWidget(this);
    auto* layout = quickRow(row, 8);
    m_strengthBar = new QProgressBar(row);
    m_strengthBar->setObjectName(QStringLiteral("strengthBar"));
    // Five positions, 0 to 4. QProgressBar ignores a value outside its range, so a strength scale
    // with more steps needs a wider range here.
    m_strengthBar->setRange(0, 4);
    m_strengthBar->setTextVisible(false);
    m_strengthBar->setFixedHeight(6);
    layout->addWidget(m_strengthBar, 1);
    m_strengthText = quickLabel({}, 11, row);
    m_strengthText->setObjectName(QStringLiteral("strengthText"));
    // Never shortened: the bar gives way instead.
    m_strengthText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(m_strengthText);
    return row;
}

QWidget* QuickNewPasswordForm::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* layout = quickRow(footer, 6);
    m_hint = quickLabel(tr("↩ save & copy · esc back"), 11, footer);
    m_hint->setObjectName(QStringLiteral("hint"));
    layout->addWidget(m_hint);
    layout->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), footer);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Inside a dialog, push buttons are auto-default and could answer Return; this one must not
    // cancel the form that way.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QuickNewPasswordForm::cancelled);
    layout->addWidget(m_cancel);
    m_save = new BrandCapsuleButton(tr("Save & Copy"), true, footer);
    m_save->setObjectName(QStringLiteral("saveAndCopy"));
    // The "&" of the title would make Alt+Space a shortcut of the button; the form's keys are its
    // fields' Return and Escape alone.
    m_save->setShortcut(QKeySequence());
    connect(m_save, &QAbstractButton::clicked, this, &QuickNewPasswordForm::saveAndCopy);
    layout->addWidget(m_save);
    return footer;
}

// Also serves as the constructor's last step, since it ends in refresh(): the status colour
// depends on whether there is an error, so it is chosen there.
void QuickNewPasswordForm::applyColours()
{
    const QColor secondary = Palette::secondary();
    for (QLabel* label : m_fieldLabels)
        setQuickForeground(label, secondary);
    setQuickForeground(m_strengthText, secondary);
    setQuickForeground(m_hint, secondary);
    m_generate->setTint(secondary);
    // HexArgb writes the alpha into the colour's name. The default format leaves it out, and the
    // tint would become a solid accent colour.
    m_passwordRow->setStyleSheet(QStringLiteral("#passwordRow { background-color: %1; border-radius: 8px; }")
                                     .arg(Palette::withOpacity(Palette::interfaceAccent(), 0.1).name(QColor::HexArgb)));
    refresh();
}

void QuickNewPasswordForm::refresh()
{
    const PasswordEditorViewModel& editor = *m_editor;
    if (m_service->text() != editor.service())
        m_service->setText(editor.service());
    if (m_username->text() != editor.username())
        m_username->setText(editor.username());

    const QString& password = editor.password();
    m_password->setText(password);
    showPasswordStrength(password, *m_strengthBar, *m_strengthText);

    // A failed save speaks first; otherwise what is still missing.
    if (const std::optional<QString>& error = editor.errorMessage()) {
        m_status->setText(*error);
        setQuickForeground(m_status, Palette::danger());
    } else {
        m_status->setText(editor.validationMessage().value_or(QString()));
        // Set again on each pass, because the label may still carry the danger colour of an
        // earlier error.
        setQuickForeground(m_status, Palette::secondary());
    }
    // A hidden label takes no room in the layout, so an empty status leaves no gap above the
    // footer.
    m_status->setVisible(!m_status->text().isEmpty());
    m_save->setEnabled(editor.canSave());
}

// Touches no label itself: the new password is shown when the editor's `changed` signal leads to
// refresh().
void QuickNewPasswordForm::generateAnother()
{
    m_editor->generatePassword(generatedLength);
}

void QuickNewPasswordForm::focusFirstField()
{
    // Trimmed first, so a service made of spaces alone counts as missing and gets the focus.
    QLineEdit* field = UnicodeText::trimSpaces(m_editor->service()).isEmpty() ? m_service : m_username;
    field->setFocus(Qt::OtherFocusReason);
}

void QuickNewPasswordForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; the focus then stays where the user left it.
    if (!event->spontaneous())
        focusFirstField();
}

// Qt may send a key twice: first as ShortcutOverride, asking whether the widget wants it ahead of
// shortcuts, then as KeyPress. Accepting the first claims the key, and only the second acts, so
// one press cannot save twice. Modifiers are not looked at, so Shift+Return saves as well.
bool QuickNewPasswordForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_service && watched != m_username)
        return QWidget::eventFilter(watched, event);
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape && !isReturn(key))
        return false;
    // Return and Escape belong to the form, ahead of any shortcut or default button of the host.
    event->accept();
    if (event->type() == QEvent::ShortcutOverride)
        return true;
    if (key->key() == Qt::Key_Escape)
        emit cancelled();
    else
        saveAndCopy();
    return true;
}

void QuickNewPasswordForm::saveAndCopy()
{
    // Checked here as well as on the button, because Return calls this method directly and a
    // disabled button would not stop it.
    if (!m_editor->canSave())
        return;
    // The form offers no group, so the login has none.
    if (!m_editor->save(m_context, {}))
        return;
    // The label names the service as typed, or the known service it matches.
    const ServiceNameMatcher::Prepared catalogue(ServiceCatalogue::load());
    // The password is read from the editor after save(), so save() must leave it in place for the
    // right text to be copied.
    FieldCopy::copy(m_services, m_editor->password(), ServiceCatalogue::displayName(m_editor->service(), catalogue),
                    FieldCopy::Field::password);
    // Emitted last, since the host leaves the form on this signal; nothing here touches the form
    // afterwards.
    emit saved();
}
