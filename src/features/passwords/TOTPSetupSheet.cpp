/*
 * Builds the dialog and ties its widgets to the view model. Edits go in through the model's
 * setters, while the method and the error come back through signals to showMethod() and
 * showError(). A chosen image is read in imageChosen() and ends in the same detectQRCode() call as
 * a dropped one. addCode() asks the model for an account, hands it to the callback and closes the
 * sheet.
 */
#include "features/passwords/TOTPSetupSheet.h"

#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"
#include "features/passwords/QRDropZone.h"
#include "features/passwords/TOTPSetupViewModel.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Wrapping matters because the sheet's width is fixed: a long text or translation grows downwards
// instead of being cut off.
QLabel* sheetLabel(const QString& text, int size, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(size, weight));
    label->setWordWrap(true);
    return label;
}

// Binds one way, from field to model. The text is filled in once, and textEdited fires for the
// user's typing but not for setText(), so filling a field never writes back. Later changes in the
// model do not reach the field.
QLineEdit* boundField(QLineEdit* field, const QString& text, void (TOTPSetupViewModel::*set)(const QString&),
                      TOTPSetupViewModel* model)
{
    field->setText(text);
    QObject::connect(field, &QLineEdit::textEdited, model, set);
    return field;
}

} // namespace

TOTPSetupSheet::TOTPSetupSheet(TOTPSetupViewModel* viewModel, std::function<void(const TOTPAccount&)> onSave,
                               QWidget* parent)
    : QDialog(parent)
    , m_viewModel(viewModel)
    , m_onSave(std::move(onSave))
    , m_methods(new QButtonGroup(this))
    , m_content(new QStackedWidget(this))
    , m_dropZone(new QRDropZone(viewModel, m_content))
    , m_link(new QPlainTextEdit(m_content))
    , m_setupKey(new QLineEdit(this))
    , m_issuer(new QLineEdit(this))
    , m_account(new QLineEdit(this))
    , m_error(sheetLabel({}, 12, QFont::Normal, this))
{
    // From here the sheet deletes the view model, so the caller must not delete it too or hold it
    // in an owning smart pointer.
    viewModel->setParent(this);
    setWindowTitle(tr("Add Two-Factor Code"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(16);
    layout->addWidget(sheetLabel(tr("Add Two-Factor Code"), 17, QFont::Bold, this));
    QLabel* intro
        = sheetLabel(tr("Use the QR code or setup key the website shows when you turn on two-factor authentication."),
                     12, QFont::Normal, this);
    intro->setStyleSheet(QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb)));
    layout->addWidget(intro);

    // The method picker: one segment per method, in order.
    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    for (TOTPSetupViewModel::Method method : { TOTPSetupViewModel::Method::qrImage, TOTPSetupViewModel::Method::link,
                                               TOTPSetupViewModel::Method::setupKey }) {
        auto* segment = new QPushButton(TOTPSetupViewModel::title(method), this);
        segment->setCheckable(true);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press the focused segment instead of "Add Code".
        segment->setAutoDefault(false);
        // The chosen segment in the accent, which the desktop style's pressed look does not make plain.
        segment->setStyleSheet(
            QStringLiteral("QPushButton:checked { background-color: %1; color: %2; border: 1px solid %1;"
                           " border-radius: 3px; padding: 3px 8px; }")
                .arg(Palette::interfaceAccent().name(), Palette::onAccent().name()));
        // The method's number serves as the button's id, which idClicked hands back below and
        // showMethod() uses to find the button.
        m_methods->addButton(segment, int(method));
        picker->addWidget(segment);
    }
    m_methods->setExclusive(true);
    // idClicked comes from clicks, not from setChecked(), so showMethod() can check a segment
    // without setting the method again.
    connect(m_methods, &QButtonGroup::idClicked, this,
            [this](int id) { m_viewModel->setMethod(TOTPSetupViewModel::Method(id)); });
    layout->addLayout(picker);

    m_link->setPlaceholderText(tr("otpauth://totp/…"));
    // The box holds three to five lines and scrolls beyond that: at a line spacing of 16 it is 60
    // to 92 high.
    const int line = m_link->fontMetrics().lineSpacing();
    m_link->setMinimumHeight(3 * line + 12);
    m_link->setMaximumHeight(5 * line + 12);
    // textChanged carries no text, so the whole content is read again on each change. Unlike the
    // key fields, this box is not filled from the model.
    connect(m_link, &QPlainTextEdit::textChanged, this, [this] { m_viewModel->setLink(m_link->toPlainText()); });
    auto* linkPage = new QWidget(m_content);
    auto* linkLayout = new QVBoxLayout(linkPage);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    linkLayout->addWidget(m_link);
    linkLayout->addStretch();

    auto* keyPage = new QWidget(m_content);
    auto* form = new QFormLayout(keyPage);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(tr("Setup Key"),
                 boundField(m_setupKey, viewModel->setupKey(), &TOTPSetupViewModel::setSetupKey, viewModel));
    form->addRow(tr("Issuer"), boundField(m_issuer, viewModel->issuer(), &TOTPSetupViewModel::setIssuer, viewModel));
    form->addRow(tr("Account"),
                 boundField(m_account, viewModel->account(), &TOTPSetupViewModel::setAccount, viewModel));

    // The pages go in as qrImage, link, setupKey, because showMethod() uses the method's number as
    // the page index. These must match the values of Method: 0, 1 and 2.
    m_content->addWidget(m_dropZone);
    m_content->addWidget(linkPage);
    m_content->addWidget(keyPage);
    m_content->setMinimumHeight(150);
    layout->addWidget(m_content);

    m_error->setStyleSheet(QStringLiteral("color: %1").arg(Palette::danger().name()));
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* add = new QPushButton(tr("Add Code"), this);
    // Enter in one of the line edits presses this button, as the others have auto-default turned
    // off.
    add->setDefault(true);
    connect(add, &QPushButton::clicked, this, &TOTPSetupSheet::addCode);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    layout->addLayout(buttons);
    setFixedWidth(460);

    connect(m_dropZone, &QRDropZone::chooseImage, this, [this] {
        // Builds the dialog's filter from what Qt can read: png and jpg would give "Images (*.png
        // *.jpg)" before the two fixed patterns are added.
        QStringList patterns;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        // Qt lists these only when a plugin for them is installed. The file is read here as plain
        // bytes, so choosing one does not depend on QImageReader.
        patterns << QStringLiteral("*.heic") << QStringLiteral("*.heif");
        // Screenshots land in the pictures folder; never start in the program's working folder.
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
        const QString path = QFileDialog::getOpenFileName(this, tr("Choose Image…"), folder,
                                                          tr("Images (%1)").arg(patterns.join(u' ')));
        // The path is empty when the dialog was cancelled, and then nothing changes.
        if (!path.isEmpty())
            imageChosen(path);
    });
    connect(viewModel, &TOTPSetupViewModel::methodChanged, this, &TOTPSetupSheet::showMethod);
    connect(viewModel, &TOTPSetupViewModel::errorMessageChanged, this, &TOTPSetupSheet::showError);
    // The signals tell only of changes, so the model's present method and error are shown once by
    // hand.
    showMethod();
    showError();
}

void TOTPSetupSheet::showMethod()
{
    const int index = int(m_viewModel->method());
    // The group is exclusive, so checking one segment unchecks the other. button() returns null
    // for an unknown id, so a new method needs a segment and a page before it can be shown.
    m_methods->button(index)->setChecked(true);
    m_content->setCurrentIndex(index);
}

void TOTPSetupSheet::showError()
{
    m_error->setText(m_viewModel->errorMessage().value_or(QString()));
    // Hidden without an error, so that the empty label takes no room above the buttons.
    m_error->setVisible(m_viewModel->errorMessage().has_value());
}

void TOTPSetupSheet::imageChosen(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_viewModel->setErrorMessage(tr("The image could not be opened."));
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got and does not report a failure itself, so the error is
    // checked before the bytes are used. Half an image never reaches the detection.
    if (file.error() != QFileDevice::NoError) {
        m_viewModel->setErrorMessage(tr("The image could not be opened."));
        return;
    }
    m_viewModel->detectQRCode(bytes);
}

void TOTPSetupSheet::addCode()
{
    // Without an account the sheet stays open with its entries, and the callback is not run.
    const std::optional<TOTPAccount> account = m_viewModel->makeAccount();
    if (!account)
        return;
    // Calling an empty std::function would throw, so a sheet made without a callback just closes.
    // The callback runs before accept(), so its work is done by the time the dialog reports that
    // it has finished.
    if (m_onSave)
        m_onSave(*account);
    accept();
}
