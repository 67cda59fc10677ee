/*
 * Lays out one search hit as a logo, two lines of text and copy buttons, and paints the rounded
 * card behind them. The constructor does all the building; given an account, it also adds a tinted
 * line that a TOTPLiveCode keeps filled through its `ticked` signal. The buttons copy nothing
 * themselves: they emit copyRequested() with the kind wanted. Colours handed to labels and buttons
 * are renewed by applyColours() when Appearance changes, while painted colours are looked up at
 * each paint.
 */
#include "features/passwords/menubar/MenuBarHitRow.h"

#include "app/codes/CountdownRing.h"
#include "app/codes/TOTPCodeText.h"
#include "app/codes/TOTPLiveCode.h"
#include "app/kit/Appearance.h"
#include "app/kit/IconButton.h"
#include "app/kit/Palette.h"
#include "app/kit/ServiceIconView.h"
#include "app/kit/SystemFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int hitIconSize = 26;
constexpr int hitCodeSize = 17;
// The icon's 26 pixels plus the main line's spacing of 10, so the code line starts under the
// names. Change it together with either of them.
constexpr int hitCodeIndent = 36;
constexpr qreal hitCornerRadius = 8;

// The label belongs to `parent`. Plain text is forced because services and usernames are stored
// data: under QLabel's automatic format, a name holding HTML tags could be drawn as rich text.
QLabel* hitLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(pixelSize, weight));
    label->setTextFormat(Qt::PlainText);
    // One line, and a long name is cut rather than widening the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

void setHitForeground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The code line's tinted background.
class CodeLine final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), hitCornerRadius, hitCornerRadius);
        painter.fillPath(path, Palette::withOpacity(Palette::interfaceAccent(), 0.1));
    }
};

} // namespace

MenuBarHitRow::MenuBarHitRow(const MenuBarViewModel::Result& result, std::optional<TOTPAccount> account,
                             QWidget* parent)
    : QWidget(parent)
    , m_id(result.id)
{
    using Kind = MenuBarViewModel::CopyKind;
    const QColor secondary = Palette::secondary();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto* main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(10);
    main->addWidget(new ServiceIconView(result.rawService, hitIconSize, this));
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(1);
    QLabel* service = hitLabel(result.service, 13, QFont::DemiBold, this);
    service->setObjectName(QStringLiteral("service"));
    names->addWidget(service);
    m_username = hitLabel(result.username, 11, QFont::Normal, this);
    m_username->setObjectName(QStringLiteral("username"));
    names->addWidget(m_username);
    // Stretch 1 hands the names the width that the icon and the buttons leave over.
    main->addLayout(names, 1);
    m_copyUsername = new IconButton(
        tr("Copy Username"), QStringLiteral("person"), secondary, [this] { emit copyRequested(Kind::username); }, this);
    m_copyUsername->setObjectName(QStringLiteral("copyUsername"));
    main->addWidget(m_copyUsername);
    m_copyPassword = new IconButton(
        tr("Copy Password"), QStringLiteral("key"), secondary, [this] { emit copyRequested(Kind::password); }, this);
    m_copyPassword->setObjectName(QStringLiteral("copyPassword"));
    main->addWidget(m_copyPassword);
    layout->addLayout(main);

    // Without an account the five code members stay null, which hasCodeLine() and applyColours()
    // rely on.
    if (account) {
        m_codeLine = new CodeLine(this);
        m_codeLine->setObjectName(QStringLiteral("codeLine"));
        auto* line = new QHBoxLayout(m_codeLine);
        line->setContentsMargins(10, 5, 10, 5);
        m_code = new TOTPCodeText(hitCodeSize, m_codeLine);
        m_code->setObjectName(QStringLiteral("code"));
        line->addWidget(m_code);
        m_remaining = hitLabel({}, 11, QFont::Normal, m_codeLine);
        m_remaining->setObjectName(QStringLiteral("remaining"));
        // Replaces the ignored width set by hitLabel(), so the layout takes the seconds' own width
        // into account beside the stretch that follows.
        m_remaining->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        line->addWidget(m_remaining);
        line->addStretch();
        m_copyCode = new IconButton(
            tr("Copy Code"), QStringLiteral("doc.on.doc"), secondary, [this] { emit copyRequested(Kind::code); },
            m_codeLine);
        m_copyCode->setObjectName(QStringLiteral("copyCode"));
        line->addWidget(m_copyCode);

        auto* indented = new QHBoxLayout;
        indented->setContentsMargins(hitCodeIndent, 0, 0, 0);
        indented->addWidget(m_codeLine);
        layout->addLayout(indented);

        // `account` is the constructor's own copy, so it can be moved from; its value must not be
        // read after this.
        m_liveCode = new TOTPLiveCode(std::move(*account), m_codeLine);
        // Connected before the tick() below, or the first code would reach no label. With 12
        // seconds left, the label reads "12 s".
        connect(m_liveCode, &TOTPLiveCode::ticked, this, [this](const QString& code, int remaining) {
            m_code->setCode(code, CountdownRing::isExpiring(remaining));
            m_remaining->setText(tr("%1 s").arg(remaining));
        });
        // Filled before the first paint, not a second later.
        m_liveCode->tick();
    }

    // The signal reports later changes only, so applyColours() is also called once by hand. Both
    // come after the code line is built, so its label and button get their colours too.
    connect(&Appearance::shared(), &Appearance::changed, this, &MenuBarHitRow::applyColours);
    applyColours();
}

void MenuBarHitRow::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

// Renews the colours that child widgets hold as copies. The service label is left out: it was
// given no colour of its own and follows the inherited palette. The code line's button and label
// are null on a row without an account, hence the checks.
void MenuBarHitRow::applyColours()
{
    const QColor secondary = Palette::secondary();
    setHitForeground(m_username, secondary);
    for (IconButton* button : { m_copyUsername, m_copyPassword, m_copyCode }) {
        if (button)
            button->setTint(secondary);
    }
    if (m_remaining)
        setHitForeground(m_remaining, secondary);
    update();
}

void MenuBarHitRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void MenuBarHitRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), hitCornerRadius, hitCornerRadius);
    painter.fillPath(path, Palette::primary(Palette::current(), 0.04));
    if (m_highlighted) {
        // Stroked inside the edge: half the pen's width in from the rectangle.
        QPainterPath border;
        // The pen is 1 wide and centred on its path, so on a row 300 wide the path runs from 0.5
        // to 299.5 and the stroke covers 0 to 300 without being clipped. The radius shrinks by the
        // same half, from 8 to 7.5, to keep the corners parallel to the fill.
        border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), hitCornerRadius - 0.5,
                              hitCornerRadius - 0.5);
        painter.strokePath(border, QPen(Palette::withOpacity(Palette::interfaceAccent(), 0.8), 1.0));
    }
}
