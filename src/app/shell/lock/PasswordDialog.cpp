#include "app/shell/lock/PasswordDialog.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/MoravelleBackground.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "common/SecureWipe.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <openssl/crypto.h>

namespace {

constexpr int sideMargin = 28;
// The width the texts wrap at; longer texts take more lines.
constexpr int textWidth = 320;
constexpr int badgeSide = 48;
constexpr int fieldHeight = 32;

QLabel* makeText(const QString& objectName, const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The lock screen's ring in small: a faint accent disc with the key in it.
QPixmap badgeImage(qreal ratio)
{
    QPixmap image(QSize(badgeSide, badgeSide) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Palette::interfaceAccent();
    const QRectF disc(0.75, 0.75, badgeSide - 1.5, badgeSide - 1.5);
    painter.setBrush(Palette::withOpacity(accent, 0.12));
    painter.setPen(QPen(Palette::withOpacity(accent, 0.45), 1.5));
    painter.drawEllipse(disc);
    Symbols::draw(painter, disc, QStringLiteral("key.horizontal"), 20, accent);
    return image;
}

// Overwrites the characters in the buffer itself, wherever it is shared, then lets it go. Text
// that lives in read-only static data (no capacity of its own) was never typed and is left alone.
void wipe(QString& text)
{
    if (text.capacity() > 0)
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    text = QString();
}

} // namespace

PasswordDialog::PasswordDialog(const QString& reason, const QString& notice, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Moravelle"));
    setModal(true);

    m_badge = new QLabel(this);
    m_badge->setFixedSize(badgeSide, badgeSide);
    m_message = makeText(QStringLiteral("message"), tr("Moravelle is trying to %1.").arg(reason),
                         systemFont(15, QFont::DemiBold), this);
    m_hint = makeText(QStringLiteral("hint"), tr("Enter your login password to allow this."), systemFont(13), this);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Password"));
    m_password->setFont(systemFont(13));
    m_password->setFixedHeight(fieldHeight);
    // Keep the password out of input methods and their histories.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    m_notice = makeText(QStringLiteral("notice"), notice, systemFont(12), this);
    m_notice->setVisible(!notice.isEmpty());

    m_cancel = new BrandCapsuleButton(tr("Cancel"), false, this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_ok = new BrandCapsuleButton(tr("OK"), true, this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    for (BrandCapsuleButton* button : { m_cancel, m_ok })
        button->setLabelPadding(6);
    connect(m_ok, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);

    // The capsules keep room around them for their shadows: the column is wider by that room, and
    // everything but the buttons is inset by it, so that the capsules line up with the field.
    const QMargins shadow = BrandCapsuleButton::shadowMargins();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sideMargin - shadow.left(), 26, sideMargin - shadow.right(), 20 - shadow.bottom());
    column->setSpacing(0);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(shadow.left(), 0, shadow.right(), 0);
    content->setSpacing(0);
    content->addWidget(m_badge, 0, Qt::AlignHCenter);
    content->addSpacing(14);
    content->addWidget(m_message);
    content->addSpacing(6);
    content->addWidget(m_hint);
    content->addSpacing(18);
    content->addWidget(m_password);
    m_notice->setContentsMargins(0, 8, 0, 0);
    content->addWidget(m_notice);
    column->addLayout(content);
    column->addSpacing(20 - shadow.top());
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);

    connect(&Appearance::shared(), &Appearance::changed, this, &PasswordDialog::applyColours);
    applyColours();
    m_password->setFocus();
    fitToText();
}

PasswordDialog::~PasswordDialog()
{
    QByteArray rest = takePassword();
    secureWipe(rest);
}

QByteArray PasswordDialog::takePassword()
{
    // The taken text shares the field's buffer. Once the field has let go of it, this copy is the
    // only one left, and wiping it reaches the characters the field held.
    QString text = m_password->text();
    m_password->setText(QString());
    QByteArray password = text.toUtf8();
    wipe(text);
    return password;
}

void PasswordDialog::keyPressEvent(QKeyEvent* event)
{
    // Return answers with the main action, as a default button would; Esc cancels (QDialog).
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        (focusWidget() == m_cancel ? m_cancel : m_ok)->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PasswordDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    MoravelleBackground::paint(painter, rect(), Palette::current(), Appearance::shared().reduceTransparency());
}

void PasswordDialog::applyColours()
{
    const ColorScheme scheme = Palette::current();
    m_badge->setPixmap(badgeImage(devicePixelRatioF()));
    setTextColour(m_message, Palette::primary(scheme));
    setTextColour(m_hint, Palette::secondary(scheme));
    setTextColour(m_notice, Palette::danger());

    QPalette field = m_password->palette();
    field.setColor(QPalette::PlaceholderText, Palette::tertiary(scheme));
    m_password->setPalette(field);
    m_password->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 0 10px; selection-background-color: %4; }"
                       "QLineEdit:focus { border: 1px solid %4; }")
            .arg(Palette::primary(scheme).name(QColor::HexArgb), Palette::cardSurface(scheme).name(QColor::HexArgb),
                 Palette::cardBorder(scheme).name(QColor::HexArgb),
                 Palette::interfaceAccent(scheme).name(QColor::HexArgb)));
    update();
}

void PasswordDialog::fitToText()
{
    // The texts wrap at the usual width and the window takes the height of their lines; a word
    // too long for that width widens the window instead of being cut, up to the screen's width.
    ensurePolished();
    layout()->activate();
    int width = std::max(textWidth + 2 * sideMargin, layout()->totalMinimumSize().width());
    if (const QScreen* shownOn = screen())
        width = std::min(width, shownOn->availableGeometry().width());
    setFixedSize(width, heightForWidth(width));
}
