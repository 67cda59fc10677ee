#include "autofill-extension/prompt/AutoFillPasswordPrompt.h"

#include "common/SecureWipe.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <openssl/crypto.h>

namespace AutoFillPasswordPromptDetail {

// Overwrites the characters in the buffer itself, wherever it is shared, then lets it go. Text in
// read-only static data (no capacity of its own) was never typed and is left alone.
void wipe(QString& text)
{
    if (text.capacity() > 0)
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    text = QString();
}

QLabel* makeText(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace AutoFillPasswordPromptDetail

using namespace AutoFillPasswordPromptDetail;

AutoFillPasswordDialog::AutoFillPasswordDialog(const QString& reason, const QString& notice, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Moravelle"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    QLabel* message = makeText(QStringLiteral("message"), tr("Moravelle is trying to %1.").arg(reason), this);
    QFont bold = message->font();
    bold.setWeight(QFont::DemiBold);
    message->setFont(bold);
    column->addWidget(message);
    column->addWidget(makeText(QStringLiteral("hint"), tr("Enter your login password to allow this."), this));

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Password"));
    // Keep the password out of input methods and their histories.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    column->addWidget(m_password);
    QLabel* noticeText = makeText(QStringLiteral("notice"), notice, this);
    noticeText->setVisible(!notice.isEmpty());
    column->addWidget(noticeText);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    m_password->setFocus();
    setMinimumWidth(360);
}

AutoFillPasswordDialog::~AutoFillPasswordDialog()
{
    QByteArray rest = takePassword();
    secureWipe(rest);
}

QByteArray AutoFillPasswordDialog::takePassword()
{
    // The taken text shares the field's buffer; once the field has let go of it, wiping this copy
    // reaches the characters the field held.
    QString text = m_password->text();
    m_password->setText(QString());
    QByteArray password = text.toUtf8();
    wipe(text);
    return password;
}

AutoFillPasswordPrompt::AutoFillPasswordPrompt(QObject* parent)
    : MainThreadPasswordPrompt(parent)
{
}

bool AutoFillPasswordPrompt::runDialog(const QString& reason, const QString& notice, QByteArray& password)
{
    AutoFillPasswordDialog dialog(reason, notice, m_parentWindow);
    // The window that asks stays above other windows; its question must not open beneath it.
    if (m_parentWindow && m_parentWindow->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    m_dialog = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_dialog = nullptr;
    if (accepted)
        password = dialog.takePassword();
    return accepted;
}

void AutoFillPasswordPrompt::rejectDialog()
{
    if (m_dialog)
        m_dialog->reject();
}
