/*
 * Builds the modal password window and hands out what was typed. The window only collects the
 * text: whoever runs it reads the result of exec and then calls takePassword(), which empties the
 * field. The destructor takes and wipes whatever is left, so a cancelled window leaves no text in
 * the field either.
 */
#include "platform/auth/PasswordDialog.h"

#include "common/SecureWipe.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordDialog::PasswordDialog(const QString& reason, const QString& notice, QWidget* parent)
    : QDialog(parent)
    , m_password(new QLineEdit(this))
{
    setWindowTitle(tr("Moravelle"));
    setModal(true);

    // The reason completes the sentence, so it must start with a verb: "unlock the archive" gives
    // "Moravelle is trying to unlock the archive."
    auto* message = new QLabel(tr("Moravelle is trying to %1.").arg(reason), this);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* hint = new QLabel(tr("Enter your login password to allow this."), this);
    hint->setWordWrap(true);

    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Password"));
    m_password->setObjectName(QStringLiteral("password"));
    // Keep the password out of input methods and their histories.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    auto* noticeLabel = new QLabel(notice, this);
    noticeLabel->setObjectName(QStringLiteral("notice"));
    noticeLabel->setWordWrap(true);
    noticeLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));
    // On the first try the notice is empty and the hidden label takes no room in the layout.
    noticeLabel->setVisible(!notice.isEmpty());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(hint);
    layout->addWidget(m_password);
    layout->addWidget(noticeLabel);
    layout->addWidget(buttons);
    m_password->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    // The field still exists here, because child widgets are deleted later, in the base class
    // destructor.
    QByteArray rest = takePassword();
    secureWipe(rest);
}

QByteArray PasswordDialog::takePassword()
{
    QString text = m_password->text();
    QByteArray password = text.toUtf8();
    // Best effort: our copies are overwritten; the field keeps no text.
    std::fill(text.begin(), text.end(), QChar(u'\0'));
    m_password->clear();
    return password;
}
