/*
 * Builds the pane for one recording, a scrolling column of trash banner, header, resume banner,
 * player card and info card, and keeps it in step with the playback. Buttons, waveform and the
 * Space key send commands to the view model's playback; its change signals come back to small show
 * methods, which read the current state anew instead of using signal arguments. setItem stores the
 * recording, refreshes every part and starts a load only when the id differs. Without an item the
 * whole page is hidden.
 */
#include "features/audio/AudioDetailView.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/Palette.h"
#include "app/kit/ShadowPainter.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/DetailCard.h"
#include "app/layout/DetailColumnLayout.h"
#include "app/layout/DetailRow.h"
#include "app/layout/TrashedItemBanner.h"
#include "app/layout/text/ClippedLabel.h"
#include "features/audio/AudioViewModel.h"
#include "features/audio/PlaybackSpeedButton.h"
#include "features/audio/WaveformView.h"
#include "services/audio/player/AudioPlayback.h"
#include "vault/files/AudioLibrary.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace audiodetail {

constexpr qreal playShadowOpacity = 0.3;
// Radius and offset also decide the size of the play button through overhang(), so changing them
// moves the controls around it.
constexpr qreal playShadowRadius = 10;
constexpr qreal playShadowOffsetY = 3;
constexpr int skipButtonSide = 30;

// The colour is written with its alpha first, so translucent palette colours survive in the style
// sheet: opaque red becomes "color: #ffff0000;".
QString colourStyle(const QColor& colour)
{
    return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
}

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Titles are shown as typed, never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Wraps in whatever width its row leaves it rather than widening the pane.
QLabel* wrappingLabel(QWidget* parent)
{
    QLabel* label = plainLabel(parent);
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    return label;
}

// The back and forward buttons: a symbol alone. They take no focus from a click, so that Space
// keeps reaching the pane after one.
class SymbolButton final : public QAbstractButton
{
public:
    SymbolButton(const QString& symbol, const QString& title, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        // The button paints no text, so a screen reader learns its purpose only from this name.
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(skipButtonSide, skipButtonSide);
        // Colours are fetched from the palette during painting, so a repaint is all that a change
        // of appearance needs.
        connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(BrandCapsuleButton::opacityFor(isEnabled(), isDown()));
        Symbols::draw(painter, QRectF(rect()), m_symbol, AudioDetailView::skipSymbolPixelSize, Palette::primary());
        if (hasFocus()) {
            painter.setPen(QPen(Palette::interfaceAccent(), 2.0));
            painter.setBrush(Qt::NoBrush);
            // Pulled in by one pixel, half the pen's width, so that the ring is not cut off at the
            // widget's edge.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }

private:
    QString m_symbol;
};

// The round play button on the brand gradient, with room around the circle for its shadow. Only
// the circle takes clicks.
class PlayButton final : public QAbstractButton
{
public:
    explicit PlayButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setToolTip(AudioDetailView::tr("Play or pause (Space)"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The widget is larger than the visible circle by the overhang on each side; layouts
        // therefore see the shadow's room as part of the button.
        const int side = AudioDetailView::playButtonSide + 2 * overhang();
        setFixedSize(side, side);
        connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
        // Also supplies the first symbol and accessible name, which are otherwise empty until the
        // playback is first read.
        setPlaying(false);
    }

    // The shadow falls lower by the offset, so the bottom needs its reach plus 3 pixels. The same
    // amount is used on all sides to keep the circle in the centre.
    static int overhang() { return ShadowPainter::reach(playShadowRadius) + static_cast<int>(playShadowOffsetY); }

    const QString& symbol() const { return m_symbol; }
    void setPlaying(bool playing)
    {
        m_symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
        setAccessibleName(playing ? AudioDetailView::tr("Pause") : AudioDetailView::tr("Play"));
        update();
    }

protected:
    // Compares squared distances from the centre, which spares a square root. For a circle of side
    // 60 the limit is 900: a point 20 right and 20 down gives 800 and counts, one 25 and 25 away
    // gives 1250 and does not, though it lies within the circle's bounding square.
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF offset = QPointF(pos) - circle().center();
        const qreal radius = AudioDetailView::playButtonSide / 2.0;
        return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(BrandCapsuleButton::opacityFor(isEnabled(), isDown()));
        const QRectF shape = circle();
        const qreal radius = shape.width() / 2;
        // Drawn first, so that the disc covers the inner part of the shadow and the symbol then
        // lies on the disc.
        ShadowPainter::drawRoundedRectShadow(painter, shape, radius,
                                             Palette::withOpacity(Palette::accent(), playShadowOpacity),
                                             playShadowRadius, QPointF(0, playShadowOffsetY));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::buttonGradient(shape));
        painter.drawEllipse(shape);
        Symbols::draw(painter, shape, m_symbol, AudioDetailView::playSymbolPixelSize, Palette::onAccent());
        if (hasFocus()) {
            painter.setPen(QPen(Palette::interfaceAccent(), 2.0));
            painter.setBrush(Qt::NoBrush);
            // This ring lies outside the disc, in the margin kept for the shadow, where it stands
            // out from the gradient.
            painter.drawEllipse(shape.adjusted(-3, -3, 3, 3));
        }
    }

private:
    // Painting and hit testing both take the circle from here, so what is seen and what can be
    // clicked stay the same shape.
    QRectF circle() const
    {
        const qreal side = AudioDetailView::playButtonSide;
        const QPointF centre = QRectF(rect()).center();
        return { centre.x() - side / 2, centre.y() - side / 2, side, side };
    }

    QString m_symbol;
};

} // namespace audiodetail

// Builds the parts from top to bottom, then connects the playback, and only then colours and fills
// them. The order matters at the end: refresh and applyColours use nearly every member widget, so
// a new part must exist before they run.
AudioDetailView::AudioDetailView(AudioViewModel& viewModel, QWidget* parent)
    : QScrollArea(parent)
    , m_viewModel(viewModel)
{
    auto* page = new QWidget;
    auto* column = new DetailColumnLayout(page, maximumColumnWidth);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);

    // Copies: the change may replace the shown item while the library still works on it.
    m_banner = new TrashedItemBanner(
        std::nullopt,
        [this] {
            if (!m_item)
                return;
            const QString id = m_item->id;
            m_viewModel.restore(id);
        },
        [this] {
            if (!m_item)
                return;
            const AudioItem item = *m_item;
            m_viewModel.deletePermanently(item);
        },
        page);
    column->addPart(m_banner, GlassSurface::shadowMargins());

    auto* header = new QWidget(page);
    m_title = new ClippedLabel(titleLineLimit, header);
    m_title->setObjectName(QStringLiteral("audioTitle"));
    m_title->setFont(systemFont(titlePixelSize, QFont::Bold));
    // One line: the group's name gives way to the duration.
    m_subtitle = audiodetail::plainLabel(header);
    m_subtitle->setObjectName(QStringLiteral("audioSubtitle"));
    m_subtitle->setFont(systemFont(subtitlePixelSize));
    // The label's text no longer asks for width. Otherwise a long group name could widen the
    // layout, and the text could not be cut to the width that the layout leaves.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle->setMinimumWidth(0);
    // A plain label does not shorten its own text, so its resize and show events are watched and
    // lead back to showSubtitle.
    m_subtitle->installEventFilter(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(3);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_subtitle);
    column->addPart(header);

    m_resume = new GlassSurface(12, page);
    m_resume->setObjectName(QStringLiteral("resumeBanner"));
    m_resumeSymbol = new QLabel(m_resume);
    m_resumeText = audiodetail::plainLabel(m_resume);
    m_resumeText->setFont(systemFont(resumePixelSize));
    m_startFromBeginning = new BrandCapsuleButton(tr("Start from Beginning"), false, m_resume);
    connect(m_startFromBeginning, &QAbstractButton::clicked, this,
            [this] { m_viewModel.playback().startFromBeginning(); });
    m_continue = new BrandCapsuleButton(tr("Continue"), true, m_resume);
    connect(m_continue, &QAbstractButton::clicked, this,
            [this] { m_viewModel.playback().continueFromResumePosition(); });
    auto* resumeLayout = new QHBoxLayout(m_resume);
    resumeLayout->setContentsMargins(10, 10, 10, 10);
    resumeLayout->setSpacing(10);
    resumeLayout->addWidget(m_resumeSymbol, 0, Qt::AlignVCenter);
    resumeLayout->addWidget(m_resumeText, 0, Qt::AlignVCenter);
    resumeLayout->addStretch(1);
    resumeLayout->addWidget(m_startFromBeginning, 0, Qt::AlignVCenter);
    resumeLayout->addWidget(m_continue, 0, Qt::AlignVCenter);
    column->addPart(m_resume, GlassSurface::shadowMargins());

    auto* player = new GlassSurface(16, page);
    player->setObjectName(QStringLiteral("playerCard"));
    auto* playerLayout = new QVBoxLayout(player);
    playerLayout->setContentsMargins(18, 18, 18, 18);
    playerLayout->setSpacing(14);

    auto* waveformArea = new QWidget(player);
    waveformArea->setFixedHeight(waveformHeight);
    // Shows either the waveform or the busy page in the same fixed height, so the card does not
    // jump when the bars arrive.
    m_waveformArea = new QStackedLayout(waveformArea);
    m_waveform = new WaveformView(waveformArea);
    m_waveform->setActiveColor(Palette::accent());
    // Also while trashed: only the buttons are off there.
    m_waveform->setSeekable(true);
    connect(m_waveform, &WaveformView::seekRequested, this,
            [this](double fraction) { m_viewModel.playback().seek(fraction); });
    m_waveformArea->addWidget(m_waveform);
    m_busyPage = new QWidget(waveformArea);
    m_busy = new QProgressBar(m_busyPage);
    // An equal minimum and maximum of 0 makes the bar run without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(busyIndicatorWidth);
    auto* busyLayout = new QHBoxLayout(m_busyPage);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->addWidget(m_busy, 0, Qt::AlignCenter);
    m_waveformArea->addWidget(m_busyPage);
    playerLayout->addWidget(waveformArea);

    // Digits of equal width keep the elapsed time from shifting as it counts.
    QFont timeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timeFont.setPixelSize(timePixelSize);
    m_elapsed = audiodetail::plainLabel(player);
    m_elapsed->setObjectName(QStringLiteral("elapsedTime"));
    m_elapsed->setFont(timeFont);
    m_duration = audiodetail::plainLabel(player);
    m_duration->setObjectName(QStringLiteral("durationTime"));
    m_duration->setFont(timeFont);
    auto* times = new QHBoxLayout;
    times->setContentsMargins(0, 0, 0, 0);
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(m_duration);
    playerLayout->addLayout(times);

    // All playback buttons share this parent, so refresh can switch them off together for a
    // trashed recording while the waveform, which lies outside it, stays usable.
    m_controls = new QWidget(player);
    m_controls->setObjectName(QStringLiteral("playerControls"));
    m_speed = new PlaybackSpeedButton(m_controls);
    // Space stays with the pane after a click on a button; Tab still reaches them.
    m_speed->setFocusPolicy(Qt::TabFocus);
    // The choice only goes to the playback here. The rate shown on the button is set in
    // showPlaying, which also runs on rateChanged, so changes made elsewhere appear too.
    connect(m_speed, &PlaybackSpeedButton::rateChosen, this,
            [this](float rate) { m_viewModel.playback().setRate(rate); });
    m_back = new audiodetail::SymbolButton(QStringLiteral("gobackward.15"), tr("Back 15 seconds"), m_controls);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_viewModel.playback().skip(-skipSeconds); });
    m_play = new audiodetail::PlayButton(m_controls);
    connect(m_play, &QAbstractButton::clicked, this, [this] { m_viewModel.playback().togglePlayback(); });
    m_forward = new audiodetail::SymbolButton(QStringLiteral("goforward.15"), tr("Forward 15 seconds"), m_controls);
    connect(m_forward, &QAbstractButton::clicked, this, [this] { m_viewModel.playback().skip(skipSeconds); });
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(controlsSpacing);
    controls->addStretch(1);
    controls->addWidget(m_speed, 0, Qt::AlignVCenter);
    controls->addWidget(m_back, 0, Qt::AlignVCenter);
    controls->addWidget(m_play, 0, Qt::AlignVCenter);
    controls->addWidget(m_forward, 0, Qt::AlignVCenter);
    // As wide as the speed button, so that the play button sits in the middle.
    controls->addSpacerItem(new QSpacerItem(PlaybackSpeedButton::buttonWidth, 1, QSizePolicy::Fixed));
    controls->addStretch(1);
    playerLayout->addWidget(m_controls);
    column->addPart(player, GlassSurface::shadowMargins());

    m_info = new DetailCard(tr("Info"), page);
    m_titleValue = new ClippedLabel(rowLineLimit, m_info);
    m_titleRow = new DetailRow(tr("Title"), m_titleValue);
    m_info->addRow(m_titleRow);
    m_groupValue = new ClippedLabel(rowLineLimit, m_info);
    m_groupRow = new DetailRow(tr("Group"), m_groupValue);
    m_info->addRow(m_groupRow);
    m_durationValue = audiodetail::wrappingLabel(m_info);
    m_durationRow = new DetailRow(tr("Duration"), m_durationValue);
    m_info->addRow(m_durationRow);
    m_storageValue = audiodetail::wrappingLabel(m_info);
    m_storageRow = new DetailRow(tr("Storage"), m_storageValue);
    m_info->addRow(m_storageRow);
    column->addPart(m_info, GlassSurface::shadowMargins());

    // The page was made without a parent; the scroll area takes ownership of it here.
    setWidget(page);
    // The page follows the viewport's width. With the horizontal bar off, content wider than that
    // could not be scrolled into view, hence the wrapping, clipped and cut labels.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The window's background shows through, as behind the other panes.
    viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns automatic filling on for the page it receives.
    page->setAutoFillBackground(false);
    // Focusable for Space, without a ring around the whole pane.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    AudioPlayback& playback = m_viewModel.playback();
    connect(&playback, &AudioPlayback::waveformChanged, this, &AudioDetailView::showWaveform);
    connect(&playback, &AudioPlayback::playbackTimeChanged, this, &AudioDetailView::showTimes);
    connect(&playback, &AudioPlayback::playbackDurationChanged, this, &AudioDetailView::showTimes);
    connect(&playback, &AudioPlayback::isPlayingChanged, this, &AudioDetailView::showPlaying);
    // Shares the slot with isPlayingChanged, because showPlaying updates the play symbol and the
    // speed button together.
    connect(&playback, &AudioPlayback::rateChanged, this, &AudioDetailView::showPlaying);
    connect(&playback, &AudioPlayback::resumePositionChanged, this, &AudioDetailView::showResume);
    connect(&Appearance::shared(), &Appearance::changed, this, &AudioDetailView::applyColours);
    // Appearance signals only later changes, so the first colours are set by hand. The refresh
    // that follows finds no item yet and hides the page.
    applyColours();
    refresh();
}

AudioDetailView::~AudioDetailView() = default;

void AudioDetailView::setItem(const std::optional<AudioItem>& item, bool isTrashed)
{
    // Worked out before m_item is overwritten. A renamed recording with the same id only has its
    // texts refreshed, and its playback goes on undisturbed. Going from a recording to none and
    // back counts as another one and loads again, since the old id is gone by then.
    const bool another = item && (!m_item || m_item->id != item->id);
    m_item = item;
    m_isTrashed = isTrashed;
    refresh();
    if (another)
        load();
}

void AudioDetailView::load()
{
    // The playback drops a load that another one overtakes; nothing here waits for it.
    if (m_item)
        m_viewModel.playback().load(*m_item);
}

// Brings every part in line with m_item, m_isTrashed and the playback. It does not load anything,
// so it can be repeated after an edit without touching the sound.
void AudioDetailView::refresh()
{
    widget()->setVisible(m_item.has_value());
    if (!m_item) {
        // The page is hidden already; clearing also removes the last recording's title, group and
        // sizes from the widgets.
        for (ClippedLabel* label : { m_title, m_titleValue, m_groupValue })
            label->setFullText(QString());
        for (QLabel* label : { m_subtitle, m_durationValue, m_storageValue })
            label->clear();
        return;
    }
    const AudioItem& item = *m_item;
    m_banner->setDeletedAt(item.deletedAt);
    m_banner->setVisible(m_isTrashed);

    m_title->setFullText(item.title);
    const std::optional<QString> group = m_viewModel.groupName(item);
    showSubtitle();

    m_controls->setEnabled(!m_isTrashed);
    showResume();
    showWaveform();
    showTimes();
    showPlaying();

    m_titleValue->setFullText(item.title);
    // The card names a missing group "Other", whereas the subtitle leaves the group out and shows
    // the duration alone.
    m_groupValue->setFullText(group.value_or(tr("Other")));
    m_durationValue->setText(durationText(item.duration));
    // Counts in steps of 1000 with one decimal, so 1500000 bytes read as 1.5 MB, with the decimal
    // sign of the user's locale.
    const QString size
        = QLocale().formattedDataSize(m_viewModel.library().fileSize(item), 1, QLocale::DataSizeSIFormat);
    m_storageValue->setText(tr("Encrypted file on this computer · %1").arg(size));
}

// Rounds to whole seconds first and then splits, leaving out parts that are zero. 3661.4 gives "1
// hour, 1 minute, 1 second", 7200 gives "2 hours", and 59.6 rounds up to "1 minute". Negative,
// infinite and NaN values count as 0.
QString AudioDetailView::durationText(double seconds)
{
    // Huge values are capped so that the hours still count in an int.
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e12) : 0.0;
    const auto total = static_cast<qint64>(std::llround(bounded));
    // At the cap this is 277777777, well within an int.
    const int hours = static_cast<int>(total / 3600);
    const int minutes = static_cast<int>(total % 3600 / 60);
    const int rest = static_cast<int>(total % 60);
    QStringList parts;
    // One is a text of its own because, without a loaded translation, the plural form would read
    // "1 hours".
    if (hours > 0)
        parts << (hours == 1 ? tr("1 hour") : tr("%n hours", nullptr, hours));
    if (minutes > 0)
        parts << (minutes == 1 ? tr("1 minute") : tr("%n minutes", nullptr, minutes));
    // Seconds are also written when nothing else was, so a length of 0 gives "0 seconds" rather
    // than an empty text.
    if (rest > 0 || parts.isEmpty())
        parts << (rest == 1 ? tr("1 second") : tr("%n seconds", nullptr, rest));
    return parts.join(QStringLiteral(", "));
}

// Joins group and duration on one line and shortens only the group. With a width of 200 and a tail
// of 60, the name gets 140 pixels; if the tail alone is wider than the line, the name gets 0 and
// the tail is still appended whole.
QString AudioDetailView::subtitleText(const std::optional<QString>& group, const QString& duration,
                                      const QFont& font, int width)
{
    if (!group)
        return duration;
    const QString tail = QStringLiteral(" · ") + duration;
    const QFontMetricsF metrics(font);
    const qreal room = std::max<qreal>(width - metrics.horizontalAdvance(tail), 0);
    // As much of the name as a line could hold is measured, never a name of megabytes whole.
    const QString name = group->left(std::max<qsizetype>(qsizetype(room) + 1, 1));
    QString shown = metrics.elidedText(name, Qt::ElideRight, room);
    // The name was cut before measuring, and if that piece fits, elidedText adds no mark. The
    // ellipsis is then added here, so that a shortened name never looks complete.
    if (name.size() < group->size() && shown == name)
        shown += QChar(0x2026);
    return shown + tail;
}

QString AudioDetailView::playSymbol() const
{
    // The constructor makes m_play as a PlayButton, and both this cast and the one in showPlaying
    // depend on that.
    return static_cast<audiodetail::PlayButton*>(m_play)->symbol();
}

// Starts from the full group name each time, not from the text on display, so a name cut in a
// narrow pane grows back when the pane widens.
void AudioDetailView::showSubtitle()
{
    if (!m_item) {
        m_subtitle->clear();
        return;
    }
    // Until it is shown its width means nothing yet: it is cut again then.
    const int width = m_subtitle->isVisible() ? m_subtitle->width() : QWIDGETSIZE_MAX;
    m_subtitle->setText(subtitleText(m_viewModel.groupName(*m_item), AudioViewModel::formatDuration(m_item->duration),
                                     m_subtitle->font(), width));
}

void AudioDetailView::showWaveform()
{
    const AudioPlayback& playback = m_viewModel.playback();
    const QList<double>& bars = playback.waveform();
    // Set even when the list is empty, so the bars of the previous recording do not remain behind
    // the busy page.
    m_waveform->setSamples(bars);
    // An empty list is taken as a waveform still being prepared.
    m_waveformArea->setCurrentWidget(bars.isEmpty() ? m_busyPage : static_cast<QWidget*>(m_waveform));
}

void AudioDetailView::showTimes()
{
    const AudioPlayback& playback = m_viewModel.playback();
    const double duration = playback.playbackDuration();
    // The waveform wants a fraction: 30 seconds of 120 give 0.25. Before a duration is known it is
    // 0, which would otherwise be a division by zero.
    m_waveform->setProgress(duration > 0 ? playback.playbackTime() / duration : 0.0);
    m_elapsed->setText(AudioViewModel::formatDuration(playback.playbackTime()));
    m_duration->setText(AudioViewModel::formatDuration(duration));
}

void AudioDetailView::showPlaying()
{
    const AudioPlayback& playback = m_viewModel.playback();
    static_cast<audiodetail::PlayButton*>(m_play)->setPlaying(playback.isPlaying());
    m_speed->setRate(playback.rate());
}

// The banner needs an item, one that is not trashed, and a stored position. refresh calls this for
// the first two, the playback's signal for the third. The position is dereferenced only when all
// three hold.
void AudioDetailView::showResume()
{
    const std::optional<double>& position = m_viewModel.playback().resumePosition();
    const bool offered = m_item && !m_isTrashed && position;
    m_resume->setVisible(offered);
    m_resumeText->setText(offered ? tr("You stopped at %1").arg(AudioViewModel::formatDuration(*position)) : QString());
}

void AudioDetailView::keyPressEvent(QKeyEvent* event)
{
    // A focused button handles Space itself, so this runs when the pane has the focus or a child
    // passes the key up. With no item, a trashed one or a recording in progress, the key goes on
    // to the scroll area.
    if (event->key() == Qt::Key_Space && m_item && !m_isTrashed && !m_viewModel.isRecording()) {
        m_viewModel.playback().togglePlayback();
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void AudioDetailView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Shown again after the screen stopped the playback: the item is loaded anew. A window coming
    // back from the taskbar is no new showing.
    if (!event->spontaneous())
        load();
}

bool AudioDetailView::eventFilter(QObject* watched, QEvent* event)
{
    // At both events the label already has its new state: the new width on a resize, and
    // visibility on a show, which showSubtitle checks before trusting the width. The event is only
    // observed and still reaches the label.
    if (watched == m_subtitle && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        showSubtitle();
    return QScrollArea::eventFilter(watched, event);
}

// Style sheets and the pixmap hold fixed colours, so they are made again on each change of
// appearance; the buttons painted in this file fetch theirs while painting.
void AudioDetailView::applyColours()
{
    const QColor secondary = Palette::secondary();
    m_title->setStyleSheet(audiodetail::colourStyle(Palette::primary()));
    m_subtitle->setStyleSheet(audiodetail::colourStyle(secondary));
    m_elapsed->setStyleSheet(audiodetail::colourStyle(secondary));
    m_duration->setStyleSheet(audiodetail::colourStyle(secondary));
    m_resumeText->setStyleSheet(audiodetail::colourStyle(Palette::primary()));
    // Rendered for the screen's pixel ratio, so the symbol stays sharp on dense displays.
    m_resumeSymbol->setPixmap(Symbols::pixmap(QStringLiteral("clock.arrow.circlepath"), subtitlePixelSize,
                                              Palette::accent(), devicePixelRatioF()));
}
