/*
 * Builds the lock screen once in the constructor and from then on only updates it. Changes in the
 * lock service lead to refresh, which reads all its facts anew, and changes of appearance lead to
 * applyColours, which restyles the labels and redraws the symbols. Clicks and Return go to the
 * view model's unlock. Showing the view starts the pulse and queues unlockOnShow, which may ask
 * for an unlock without a click; m_waitsForUser and m_unlockedOnShow decide whether it does.
 */
#include "app/shell/lock/LockView.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/kit/ServiceIconView.h"
#include "app/kit/ShadowPainter.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/shell/lock/LockRingButton.h"
#include "app/shell/lock/LockViewModel.h"
#include "vault/lifecycle/VaultLockService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace {

constexpr int brandSide = 112;
constexpr qreal brandCornerRadius = 26;
constexpr int footerPixelSize = 11;
constexpr int errorMaximumWidth = 360;

QLabel* makeLabel(const QString& objectName, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // Error messages go through these labels as well; markup characters in them are shown as they
    // are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString colourRule(const QColor& colour)
{
    // The form with alpha keeps translucent palette colours translucent in the style sheet.
    return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
}

QPixmap roundedBrandImage(qreal ratio)
{
    // Sized in device pixels, then painted in logical ones: a ratio of 2 gives a 224 pixel image
    // that is still drawn on as 112 wide. The ratio has to be set before the painter opens.
    QPixmap image(QSize(brandSide, brandSide) * ratio);
    image.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the corners outside the clip are never painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, brandSide, brandSide), brandCornerRadius, brandCornerRadius);
    painter.setClipPath(clip);
    // An empty source rectangle stands for the whole image.
    painter.drawPixmap(QRectF(0, 0, brandSide, brandSide), ServiceIconView::brandImage(brandSide, ratio), QRectF());
    return image;
}

} // namespace

LockView::LockView(LockViewModel* viewModel, QWidget* parent)
    : MoravelleBackground(parent)
    , m_viewModel(viewModel)
{
    m_viewModel->setParent(this);
    setObjectName(QStringLiteral("lockView"));

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(20, 0, 20, 28);
    column->addStretch(1);

    // The brand image's accent shadow is painted by this view, under the label.
    m_brand = new QLabel(this);
    m_brand->setFixedSize(brandSide, brandSide);
    m_brand->setPixmap(roundedBrandImage(devicePixelRatioF()));
    m_brand->setAccessibleName(QString());
    column->addWidget(m_brand, 0, Qt::AlignHCenter);

    column->addSpacing(26);
    m_kicker = makeLabel(QStringLiteral("kicker"), systemFont(11, QFont::DemiBold), this);
    // Letter spacing is not a systemFont argument here, so the label's font is copied, changed and
    // set again.
    QFont kickerFont = m_kicker->font();
    kickerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    m_kicker->setFont(kickerFont);
    m_kicker->setText(tr("PRIVATE VAULT"));
    column->addWidget(m_kicker);

    column->addSpacing(6);
    m_title = makeLabel(QStringLiteral("title"), systemFont(30, QFont::Bold), this);
    column->addWidget(m_title);

    column->addSpacing(6);
    m_subtitle = makeLabel(QStringLiteral("subtitle"), systemFont(13), this);
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);

    // The ring's widget is larger than the button by the room the pulse needs.
    column->addSpacing(30 - LockRingButton::overhang());
    m_ring = new LockRingButton(this);
    m_ring->setObjectName(QStringLiteral("ringButton"));
    column->addWidget(m_ring, 0, Qt::AlignHCenter);

    // The room around the ring is already 18, more than the 14 wanted: 14 - 18 = -4 is raised to
    // 0, and the ring's own margin makes up the whole gap.
    column->addSpacing(std::max(0, 14 - LockRingButton::overhang()));
    m_hint = makeLabel(QStringLiteral("hint"), systemFont(12), this);
    m_hint->setText(tr("Your login password"));
    column->addWidget(m_hint);

    // The capsule's widget includes room for its shadow; taking that off leaves 20 between the
    // hint and the visible capsule.
    column->addSpacing(20 - BrandCapsuleButton::shadowMargins().top());
    m_mainButton = new BrandCapsuleButton(QString(), true, this);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    m_mainButton->setSystemImage(QStringLiteral("lock.open"));
    m_mainButton->setLabelPadding(6);
    column->addWidget(m_mainButton, 0, Qt::AlignHCenter);

    column->addSpacing(12 - BrandCapsuleButton::shadowMargins().bottom() + 6);
    m_error = makeLabel(QStringLiteral("error"), systemFont(12), this);
    m_error->setWordWrap(true);
    column->addWidget(m_error, 0, Qt::AlignHCenter);

    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(22);
    footer->addStretch(1);
    m_protected = makeLabel(QStringLiteral("protected"), systemFont(footerPixelSize), this);
    m_protected->setText(tr("Protected by your computer's security"));
    footer->addWidget(symbolLabel(QStringLiteral("checkmark.shield"), m_protected));
    m_autoLock = makeLabel(QStringLiteral("autoLockSummary"), systemFont(footerPixelSize), this);
    footer->addWidget(symbolLabel(QStringLiteral("clock"), m_autoLock));

    auto* keys = new QHBoxLayout;
    keys->setSpacing(6);
    m_keyCap = makeLabel(QStringLiteral("keyCap"), systemFont(footerPixelSize, QFont::DemiBold), this);
    m_keyCap->setText(LockViewModel::lockShortcutText());
    keys->addWidget(m_keyCap);
    m_locksAnyTime = makeLabel(QStringLiteral("locksAnyTime"), systemFont(footerPixelSize), this);
    m_locksAnyTime->setText(tr("locks any time"));
    keys->addWidget(m_locksAnyTime);
    footer->addLayout(keys);
    footer->addStretch(1);
    column->addLayout(footer);

    connect(m_ring, &QAbstractButton::clicked, m_viewModel, &LockViewModel::unlock);
    connect(m_mainButton, &QAbstractButton::clicked, m_viewModel, &LockViewModel::unlock);
    // Return is the main button's key; it does nothing while that button is disabled.
    for (const QKeySequence& key : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        // The shortcut works wherever the focus is in this window, so the view itself needs no
        // focus. Going through click() keeps one path to the unlock.
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_mainButton->isEnabled())
                m_mainButton->click();
        });
    }

    VaultLockService& lock = m_viewModel->lock();
    // All three signals end in the same full refresh, so it does not matter in which order the
    // service sends them.
    connect(&lock, &VaultLockService::stateChanged, this, &LockView::refresh);
    connect(&lock, &VaultLockService::hasVaultChanged, this, [this] {
        refresh();
        // The keyring may answer only after the screen is up: a vault it reports then is unlocked
        // as if it had been known at once.
        if (isVisible())
            unlockOnShow();
    });
    connect(&lock, &VaultLockService::errorMessageChanged, this, &LockView::refresh);
    connect(&Appearance::shared(), &Appearance::changed, this, &LockView::applyColours);
    // Both calls need every label and symbol to exist, so they come last. The title, the subtitle
    // and the main button have no text until refresh runs.
    applyColours();
    refresh();
}

QWidget* LockView::symbolLabel(const QString& systemImage, QLabel* text)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* symbol = new QLabel(row);
    // Kept on the label so that applyColours can draw the symbol again in another colour.
    symbol->setProperty("systemImage", systemImage);
    m_symbols.append(symbol);
    layout->addWidget(symbol);
    // The layout makes the text a child of the row, though it was created as a child of the view.
    layout->addWidget(text);
    return row;
}

void LockView::refresh()
{
    const VaultLockService& lock = m_viewModel->lock();
    const bool hasVault = lock.hasVault();
    const bool unlocking = lock.state() == VaultLockService::State::unlocking;

    m_title->setText(hasVault ? tr("Welcome Back") : tr("Welcome to Moravelle"));
    m_subtitle->setText(hasVault ? tr("Unlock Moravelle to enter your encrypted space.")
                                 : tr("Your passwords, codes, notes and files are encrypted on this computer."));
    m_ring->setAccessibleName(hasVault ? tr("Unlock with your login password") : tr("Create Vault"));
    m_mainButton->setText(hasVault ? tr("Unlock Moravelle") : tr("Create Vault"));
    // The two texts differ in length; the layout has to ask for the button's size again.
    m_mainButton->updateGeometry();
    // This also turns off the Return shortcuts, which check the button.
    m_mainButton->setEnabled(!unlocking);
    m_ring->setBusy(unlocking);

    const QString error = lock.errorMessage();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    // Sized here: a wrapping label placed by alignment would not get the height of its lines.
    const QFontMetrics metrics(m_error->font());
    // A message 200 wide gets 202 and stays on one line; one 500 wide gets 360 and wraps. The
    // 10000 below is only ample room to measure in; the height used is that of the wrapped lines.
    const int width = std::min(errorMaximumWidth, metrics.horizontalAdvance(error) + 2);
    const QRect lines = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignHCenter, error);
    m_error->setFixedSize(std::max(1, width), lines.height());
    m_autoLock->setText(m_viewModel->autoLockSummary());
}

void LockView::applyColours()
{
    const QColor secondary = Palette::secondary();
    m_kicker->setStyleSheet(colourRule(Palette::interfaceAccent()));
    m_title->setStyleSheet(colourRule(Palette::primary()));
    // Labels in the secondary colour have to be listed here, or they keep the default colour.
    for (QLabel* label : { m_subtitle, m_hint, m_protected, m_autoLock, m_locksAnyTime })
        label->setStyleSheet(colourRule(secondary));
    m_error->setStyleSheet(colourRule(Palette::danger()));
    QColor border = secondary;
    // Halves the opacity the colour already has, so the border stays fainter than the text in any
    // scheme.
    border.setAlphaF(border.alphaF() * 0.5f);
    m_keyCap->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 5px; padding: 2px 6px;")
                                .arg(secondary.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    // Symbols are finished images that no style sheet can recolour, so they are drawn anew.
    for (QLabel* symbol : m_symbols)
        symbol->setPixmap(Symbols::pixmap(symbol->property("systemImage").toString(), footerPixelSize, secondary,
                                          devicePixelRatioF()));
    update();
}

void LockView::showEvent(QShowEvent* event)
{
    MoravelleBackground::showEvent(event);
    // A window coming back from being minimised is not the screen being shown again.
    if (event->spontaneous())
        return;
    refresh();
    m_ring->setPulsing(!Appearance::shared().reduceMotion());
    // Uses up the request to wait: when it was set, this showing counts as having had its
    // automatic unlock, which also holds back a vault reported late. The next showing starts with
    // false again.
    m_unlockedOnShow = std::exchange(m_waitsForUser, false);
    // After the first paint, so that the prompt opens over a drawn screen.
    QTimer::singleShot(0, this, &LockView::unlockOnShow);
}

void LockView::hideEvent(QHideEvent* event)
{
    MoravelleBackground::hideEvent(event);
    // A minimised window keeps its pulse, since showEvent would not start it again when the window
    // comes back.
    if (!event->spontaneous())
        m_ring->setPulsing(false);
}

void LockView::unlockOnShow()
{
    const VaultLockService& lock = m_viewModel->lock();
    // Reached from the timer in showEvent and from hasVaultChanged, in either order. The view may
    // have been hidden since the timer was set. Without a vault the flag stays unset, so one
    // reported later in the same showing can still be unlocked.
    if (m_unlockedOnShow || !isVisible() || !lock.hasVault() || lock.state() == VaultLockService::State::unlocking)
        return;
    // Set before the call, so that signals sent during the unlock cannot start a second one.
    m_unlockedOnShow = true;
    m_viewModel->unlock();
}

void LockView::paintEvent(QPaintEvent* event)
{
    MoravelleBackground::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor shadow = Palette::accent();
    shadow.setAlphaF(0.25f);
    // Child widgets are painted after their parent, so the label covers the middle of the shadow.
    // The radius is the image's own, to make both outlines match.
    ShadowPainter::drawRoundedRectShadow(painter, QRectF(m_brand->geometry()), brandCornerRadius, shadow, 24,
                                         QPointF(0, 10));
}
