/*
 * Lays out, paints and animates a floating capsule of photo actions and its separate shadow
 * widget. setTargets() drives it all: it stores the photos and scope, picks the buttons, then
 * starts the transition, whose value m_reveal sets the opacity and position of both widgets
 * through place(). Whether the bar counts as shown follows from m_targets alone, so the widget
 * stays visible for a while after the targets are gone, until the animation finishes. Clicks read
 * the stored targets and scope and pass them to the view model or to PhotoMenus. An event filter
 * on the host keeps the bar in place and on top.
 */
#include "features/photos/PhotoSelectionBar.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/kit/ShadowPainter.h"
#include "app/kit/SystemFont.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

// Room the shadow needs on each side of the capsule. The shadow is drawn lower by shadowOffsetY,
// so the top needs less and the bottom more: a reach of 20 with the offset of 6 gives 20 left and
// right, 14 above and 26 below.
QMargins barShadowMargins()
{
    const int reach = ShadowPainter::reach(PhotoSelectionBar::shadowRadius);
    const int offset = static_cast<int>(PhotoSelectionBar::shadowOffsetY);
    return { reach, reach - offset, reach, reach + offset };
}

// Compares by id and in order, so new objects for the same photos count as the same. Lists of
// different lengths are unequal, and so are the same photos in another order.
bool sameIDs(const PhotosViewModel::Items& a, const PhotosViewModel::Items& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x->id == y->id; });
}

} // namespace

// The bar's shadow, beside it in the host rather than inside it, so that the room it takes around
// the capsule lets clicks through.
class PhotoSelectionBar::Shadow : public QWidget
{
public:
    explicit Shadow(QWidget* host)
        : QWidget(host)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // Follows m_reveal. It multiplies the shadow's own alpha in paintEvent(): halfway through the
    // transition the colour's 0.25 is painted at 0.125.
    qreal opacity = 0.0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (opacity <= 0.0)
            return;
        // Undoes the margins place() added around the bar's geometry, which leaves exactly the
        // bar's rectangle.
        const QRectF capsule = QRectF(rect()).marginsRemoved(barShadowMargins());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        QColor colour(Qt::black);
        colour.setAlphaF(float(shadowOpacity));
        ShadowPainter::drawRoundedRectShadow(painter, capsule, capsule.height() / 2, colour, shadowRadius,
                                             QPointF(0, shadowOffsetY));
    }
};

PhotoSelectionBar::PhotoSelectionBar(QWidget* host)
    : QWidget(host)
    , m_host(host)
    , m_shadow(new Shadow(host))
    , m_count(new QLabel(this))
    , m_export(new BrandCapsuleButton(tr("Export"), false, this))
    , m_move(new BrandCapsuleButton(tr("Move to Album"), false, this))
    , m_delete(new BrandCapsuleButton(tr("Delete"), false, this))
    , m_restore(new BrandCapsuleButton(tr("Restore"), false, this))
    , m_deletePermanently(new BrandCapsuleButton(tr("Delete Permanently"), false, this))
    , m_fade(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("selectionBar"));
    setAttribute(Qt::WA_NoSystemBackground);
    setGraphicsEffect(m_fade);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->setFont(systemFont(countPixelSize, QFont::DemiBold));
    m_count->setTextFormat(Qt::PlainText);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setSystemImage(QStringLiteral("square.and.arrow.up"));
    m_move->setObjectName(QStringLiteral("moveToAlbumButton"));
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setSystemImage(QStringLiteral("trash"));
    m_delete->setLabelColour(Palette::danger());
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_deletePermanently->setObjectName(QStringLiteral("deletePermanentlyButton"));

    // Each button hands over copies: the operation's save makes the screen give the bar new targets
    // while the operation still reads its own.
    const auto act = [this](void (PhotosViewModel::*operation)(const PhotosViewModel::Items&, ModelContext&)) {
        // Runs one of the model's operations on the current targets. The model and context are
        // weak pointers, so a click after either has gone does nothing.
        const PhotosViewModel::Items targets = m_targets;
        const PhotoMenus::Scope scope = m_scope;
        if (!targets.empty() && scope.viewModel && scope.context)
            (scope.viewModel->*operation)(targets, *scope.context);
    };
    connect(m_export, &QAbstractButton::clicked, this, [this] {
        const PhotosViewModel::Items targets = m_targets;
        const PhotoMenus::Scope scope = m_scope;
        PhotoMenus::exportPhotos(targets, scope, this);
    });
    connect(m_move, &QAbstractButton::clicked, this, &PhotoSelectionBar::openAlbumMenu);
    connect(m_delete, &QAbstractButton::clicked, this, [act] { act(&PhotosViewModel::moveToTrash); });
    connect(m_restore, &QAbstractButton::clicked, this, [act] { act(&PhotosViewModel::restore); });
    // At once: only the trash header's "Empty" asks first.
    connect(m_deletePermanently, &QAbstractButton::clicked, this, [act] { act(&PhotosViewModel::deletePermanently); });

    m_transition.setDuration(transitionMilliseconds);
    connect(&m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_reveal = value.toReal();
        m_fade->setOpacity(m_reveal);
        // At full opacity the effect is switched off, so a resting bar is painted directly instead
        // of through an offscreen picture.
        m_fade->setEnabled(m_reveal < 1.0);
        m_shadow->opacity = m_reveal;
        place();
        m_shadow->update();
    });
    connect(&m_transition, &QVariantAnimation::finished, this, [this] {
        // The end of a slide in arrives here too, so only a bar without targets is hidden. Calling
        // stop() does not emit finished(), so a slide cut short by a new selection never hides the
        // bar.
        if (!isShown()) {
            hide();
            m_shadow->hide();
        }
    });
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    hide();
    m_shadow->hide();
    // place() and the stacking order depend on the host's resize and child events, which
    // eventFilter() receives.
    host->installEventFilter(this);
}

// The shadow is the host's child, not the bar's, so it would outlive a bar deleted on its own. The
// QPointer is null once the host has deleted it, and deleting null does nothing.
PhotoSelectionBar::~PhotoSelectionBar()
{
    // Gone already when the host goes first.
    delete m_shadow;
}

void PhotoSelectionBar::setTargets(PhotosViewModel::Items selected, PhotoMenus::Scope scope)
{
    // Taken before m_targets is replaced, because isShown() reads it. The menu check below needs
    // the old targets and scope for the same reason.
    const bool wasShown = isShown();
    // A menu opened for other photos would act on them.
    if (m_albumMenu && (!sameIDs(selected, m_targets) || scope.inTrash != m_scope.inTrash))
        m_albumMenu->close();
    m_targets = std::move(selected);
    m_scope = std::move(scope);
    if (!isShown()) {
        // What it showed last stays while it slides away, but it takes no more clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Only the change from some photos to none starts the slide out; a further empty selection
        // leaves a running one alone. It starts from the current m_reveal, so a bar caught at 0.4
        // on its way in goes from 0.4 down to 0 without a jump.
        if (wasShown) {
            m_transition.stop();
            m_transition.setEasingCurve(QEasingCurve::InQuad);
            m_transition.setStartValue(m_reveal);
            m_transition.setEndValue(0.0);
            m_transition.start();
        }
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The text must be set before arrange() and place(), since both measure the label.
    m_count->setText(tr("%n selected", nullptr, int(m_targets.size())));
    for (QWidget* control :
         { static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_move), static_cast<QWidget*>(m_delete) })
        control->setVisible(!m_scope.inTrash);
    m_restore->setVisible(m_scope.inTrash);
    m_deletePermanently->setVisible(m_scope.inTrash);
    arrange();
    place();
    if (!wasShown) {
        // The shadow is raised first and the bar after it, which leaves the capsule above its own
        // shadow.
        m_shadow->show();
        show();
        m_shadow->raise();
        raise();
        m_transition.stop();
        m_transition.setEasingCurve(QEasingCurve::OutQuad);
        m_transition.setStartValue(m_reveal);
        m_transition.setEndValue(1.0);
        m_transition.start();
    }
}

// The buttons in use, from left to right. sizeHint() and arrange() both walk this list, and it
// must match the visibility set in setTargets(), or the bar would keep gaps for hidden buttons.
QList<QWidget*> PhotoSelectionBar::shownControls() const
{
    if (m_scope.inTrash)
        return { m_restore, m_deletePermanently };
    return { m_export, m_move, m_delete };
}

// Adds up the same steps as arrange(), counting each button by its capsule without its shadow
// room. A 60 pixel count gives 8 + 6 + 60 + 6 = 80; capsules of 70 and 130 add 78 and 138, and the
// closing inset makes 304.
QSize PhotoSelectionBar::sizeHint() const
{
    const QMargins margins = BrandCapsuleButton::shadowMargins();
    int width = inset + countInset + m_count->sizeHint().width() + countInset;
    for (QWidget* control : shownControls())
        width += spacing + control->sizeHint().width() - margins.left() - margins.right();
    return { width + inset, inset + BrandCapsuleButton::capsuleHeight + inset };
}

void PhotoSelectionBar::arrange()
{
    // By hand rather than by a layout: the buttons keep room for a shadow around their capsules, and
    // the spacing is between the capsules.
    const QMargins margins = BrandCapsuleButton::shadowMargins();
    int x = inset + countInset;
    const QSize count = m_count->sizeHint();
    m_count->setGeometry(x, inset + (BrandCapsuleButton::capsuleHeight - count.height()) / 2, count.width(),
                         count.height());
    x += count.width() + countInset;
    for (QWidget* control : shownControls()) {
        x += spacing;
        const QSize hint = control->sizeHint();
        // Here x is the capsule's left edge, so the button itself starts earlier by its shadow
        // margin. The shadow rooms of neighbouring buttons may overlap.
        control->setGeometry(x - margins.left(), inset - margins.top(), hint.width(), hint.height());
        x += hint.width() - margins.left() - margins.right();
    }
}

// Puts the bar and its shadow where the current m_reveal says. With a host 600 high and a bar 44
// high the resting top is 600 - 16 - 44 = 540; at reveal 0 it is 60 lower, just at the host's
// bottom edge, and at 0.5 it is 570.
void PhotoSelectionBar::place()
{
    if (!m_host)
        return;
    const QSize size = sizeHint();
    const int resting = m_host->height() - bottomMargin - size.height();
    // Slides up from below the host's bottom edge while it fades in.
    const int y = resting + qRound((1.0 - m_reveal) * (size.height() + bottomMargin));
    setGeometry((m_host->width() - size.width()) / 2, y, size.width(), size.height());
    m_shadow->setGeometry(geometry().marginsAdded(barShadowMargins()));
}

void PhotoSelectionBar::openAlbumMenu()
{
    if (m_targets.empty())
        return;
    QMenu* menu = PhotoMenus::albumMenu(m_targets, m_scope, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu deletes itself on closing, which clears this QPointer; until then setTargets() can
    // close it through the pointer.
    m_albumMenu = menu;
    menu->popup(m_move->mapToGlobal(m_move->capsuleRect().bottomLeft().toPoint()));
}

bool PhotoSelectionBar::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden bar skips this, because setTargets() places it again before showing it.
    if (watched == m_host && event->type() == QEvent::Resize && isVisible())
        place();
    // Whatever the screen lays over its grid later stays beneath the bar.
    if (watched == m_host && event->type() == QEvent::ChildAdded && isVisible()) {
        m_shadow->raise();
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void PhotoSelectionBar::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Appearance::shared().colorScheme();
    // Half a pixel inwards, so that the one pixel wide border covers whole pixels and is not cut
    // off at the widget's edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, Palette::material(Palette::Material::regular, scheme));
    painter.setPen(QPen(Palette::cardBorder(scheme), 1.0));
    painter.drawPath(path);
}
