/*
 * Shows one panel for the present state of the phone link and swaps it when that state changes.
 * Signals of the link service and its session end in refresh(), which may open the first pairing
 * offer, condenses what is to be shown into a Shape and calls rebuild() if it differs from the
 * last one. Transfer progress stays outside the Shape and goes to the existing bar through
 * updateProgress(). observeLink() and observeSession() move the connections when the service or
 * session is replaced. A pairing offer lasts no longer than the sheet is shown, while a running
 * transfer outlives it.
 */
#include "features/link/transfer/TransferSheet.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/sheet/SheetHeaderBadge.h"
#include "app/shell/AppServices.h"
#include "common/SecureWipe.h"
#include "features/link/badge/ProximityBadge.h"
#include "services/link/LinkErrorMessage.h"
#include "services/link/LinkService.h"
#include "services/link/wire/TransferError.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <exception>
#include <string>

namespace transfersheet {

// The writer's scale of 0 to 8, in which 3 and 4 are the QR code's level M.
constexpr int eccLevelM = 4;
// The writer adds this margin on each side, so it is part of the image: a code of 33 modules gives
// an image 41 pixels wide.
constexpr int quietZoneModules = 4;
constexpr int qrSide = 200;
constexpr int qrMargin = 10;
// The bar counts in thousandths, fine enough to move smoothly across its 280 pixels: a progress of
// 0.4567 becomes 457.
constexpr int barSteps = 1000;

// The pairing code on its white card, its modules enlarged without smoothing so that they stay sharp.
class QRCodeView : public QWidget
{
public:
    // The image is handed over by move. QImage shares its pixels between copies and detaches
    // before a write, so a second copy held elsewhere would keep the code when the destructor
    // fills this one.
    QRCodeView(QImage image, const QString& accessibleName, QWidget* parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setObjectName(QStringLiteral("pairingCode"));
        setAccessibleName(accessibleName);
        // 200 pixels of code and 10 of white card on both sides make 220.
        setFixedSize(qrSide + 2 * qrMargin, qrSide + 2 * qrMargin);
    }
    // The code carries the pairing secret: its pixels go when the offer is no longer shown.
    ~QRCodeView() override { m_image.fill(Qt::white); }

    // For reading in place: a copy that outlives the widget keeps the pixels which the destructor
    // means to clear.
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        // The image has one pixel per module and is stretched to 200 pixels. Interpolation would
        // turn the module edges grey.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(qrMargin, qrMargin, qrSide, qrSide), m_image);
    }

private:
    QImage m_image;
};

// Fills the rounded box behind an outcome.
class OutcomeBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is asked for at each paint and not stored, so a repaint picks up a changed
        // palette.
        painter.setBrush(Palette::primary(Palette::current(), 0.05));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// A step's number in its accent circle.
class StepNumber : public QWidget
{
public:
    StepNumber(QString number, QWidget* parent)
        : QWidget(parent)
        , m_number(std::move(number))
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::accent());
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(Palette::onAccent());
        painter.setFont(systemFont(11, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

// Makes a wrapping label owned by `parent`. An invalid colour, such as `{}`, leaves the label with
// the palette it inherits.
QLabel* text(const QString& content, int pixelSize, QFont::Weight weight, const QColor& colour, const QString& name,
             QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    label->setObjectName(name);
    // Device names and error sentences are shown through this helper too. QLabel would otherwise
    // detect markup in them and render it instead of showing the characters.
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(pixelSize, weight));
    label->setWordWrap(true);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

// Returns the label it was given, so that the call can wrap text() inside an addWidget().
QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

// `parent` must not be null: its device pixel ratio decides the resolution of the pixmap, which is
// drawn once here.
QLabel* symbol(const QString& name, int pixelSize, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, pixelSize, colour, parent->devicePixelRatioF()));
    return label;
}

// A symbol before a text that may wrap.
QWidget* symbolRow(const QString& symbolName, const QColor& symbolColour, QLabel* label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The symbol takes the size of the text beside it. The label's font has to be set in pixels,
    // since pixelSize() is -1 for one set in points. Top alignment keeps the symbol at the first
    // line when the text wraps.
    layout->addWidget(symbol(symbolName, label->font().pixelSize(), symbolColour, row), 0, Qt::AlignTop);
    label->setParent(row);
    layout->addWidget(label, 1);
    return row;
}

// Gives `widget` a vertical layout with margins at the sides only; the panels' vertical placing is
// left to the state area.
QVBoxLayout* column(QWidget* widget, int spacing, int horizontalMargin)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(horizontalMargin, 0, horizontalMargin, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace transfersheet

using namespace transfersheet;

// Encodes the text as UTF-8 and returns an image with one pixel per module, quiet zone included,
// or a null image when encoding throws. The intermediate copies made here are cleared on the way;
// `text` itself remains the caller's to wipe.
QImage TransferSheet::makeQRCodeImage(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // A deep copy, so wiping `bytes` next leaves the message intact for the writer.
    std::string message(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    secureWipe(bytes);
    QImage image;
    try {
        // A requested size of 0 by 0 yields the smallest matrix, one cell per module. Enlarging is
        // left to the painter.
        ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                      .setEccLevel(eccLevelM)
                                      .setMargin(quietZoneModules)
                                      .encode(message, 0, 0);
        // One byte per pixel, but QImage pads its rows to four bytes: a width of 41 takes 44. Rows
        // are therefore addressed through scanLine() and not by counting on from the first.
        image = QImage(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < matrix.height(); ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < matrix.width(); ++x) {
                line[x] = matrix.get(x, y) ? 0 : 255;
                // The module is cleared once its pixel is written, so the matrix no longer holds
                // the code when its memory is released. Reading has to come first.
                matrix.unset(x, y);
            }
        }
    } catch (const std::exception&) {
        // Too long for any QR code: the offer is shown without one.
        image = QImage();
    }
    // Placed after the catch so that the message is wiped whether or not the encoding succeeded.
    secureWipe(message);
    return image;
}

QString TransferSheet::percentText(double fraction, const QLocale& locale)
{
    return tr("%1%", "a whole percentage").arg(locale.toString(qRound(qBound(0.0, fraction, 1.0) * 100)));
}

// Joins names for a sentence: none gives an empty string, one gives the name itself, two give "A
// or B", three give "A, B, or C".
QString TransferSheet::alternatives(const QStringList& names)
{
    if (names.size() < 2)
        return names.value(0);
    if (names.size() == 2)
        return tr("%1 or %2", "two alternatives").arg(names[0], names[1]);
    // Both values go into a single arg() call, which replaces the places in one pass. With chained
    // calls, a phone named "%2" would have its own name replaced.
    return tr("%1, or %2", "the last of three or more alternatives")
        .arg(names.first(names.size() - 1).join(tr(", ", "between alternatives")), names.last());
}

// Builds the lasting frame of header, state area and footer. The panel in the middle comes from
// the first refresh(), reached through observeLink() at the end.
TransferSheet::TransferSheet(AppServices& services, QWidget* parent)
    : QDialog(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("TransferSheet"));
    setWindowTitle(tr("iPhone"));
    setFixedWidth(sheetWidth);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(22, 22, 22, 22);
    rows->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new SheetHeaderBadge(QStringLiteral("iphone.gen3.radiowaves.left.and.right"), 18, this), 0,
                      Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(text(tr("iPhone"), 17, QFont::Bold, {}, QStringLiteral("heading"), this));
    // The phone reaches this computer over the local network.
    titles->addWidget(text(tr("Directly between your devices over your local network, encrypted, without the cloud."),
                           11, QFont::Normal, Palette::secondary(), QStringLiteral("subtitle"), this));
    header->addLayout(titles, 1);
    rows->addLayout(header);

    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("stateArea"));
    area->setMinimumHeight(280);
    m_stateArea = new QVBoxLayout(area);
    m_stateArea->setContentsMargins(0, 0, 0, 0);
    // Two stretches with nothing between them yet: rebuild() inserts the panel at index 1, where
    // they hold it in the vertical middle.
    m_stateArea->addStretch(1);
    m_stateArea->addStretch(1);
    rows->addWidget(area, 1);

    auto* footer = new QHBoxLayout;
    m_pairAnother = new QPushButton(tr("Pair Another iPhone…"), this);
    m_pairAnother->setObjectName(QStringLiteral("pairAnother"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them.
    m_pairAnother->setAutoDefault(false);
    connect(m_pairAnother, &QPushButton::clicked, this, &TransferSheet::pairAnother);
    footer->addWidget(m_pairAnother);
    footer->addStretch(1);
    // Escape rejects the dialog as "Done" does.
    auto* done = new QPushButton(tr("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setAutoDefault(false);
    // Rejecting hides the dialog, and hideEvent() then withdraws an open offer.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(done);
    rows->addLayout(footer);

    connect(&m_services, &AppServices::linkChanged, this, &TransferSheet::observeLink);
    // Has to come last: it runs refresh(), which uses m_stateArea and m_pairAnother.
    observeLink();
}

// Covers a sheet destroyed while still visible. Once the base destructor runs, a hide no longer
// reaches this class's hideEvent(). After an ordinary hide the call does nothing.
TransferSheet::~TransferSheet()
{
    disappear();
}

// Runs at construction and whenever the services announce another link, which may be none. The old
// link is disconnected first, so that its late signals don't act on the new one's state.
void TransferSheet::observeLink()
{
    if (m_link)
        m_link->disconnect(this);
    m_link = m_services.link();
    if (m_link) {
        LinkService* link = m_link;
        for (auto signal :
             { &LinkService::pairingsChanged, &LinkService::pairingStoreStatusChanged, &LinkService::loadingChanged,
               &LinkService::sessionChanged, &LinkService::connectedDeviceChanged, &LinkService::isActiveChanged,
               &LinkService::lastErrorChanged, &LinkService::proximityChanged })
            connect(link, signal, this, &TransferSheet::linkStateChanged);
        connect(link, &LinkService::pairingCodeChanged, this, [this] {
            // The count stands for the code in the Shape. A fresh code while the pairing panel is
            // already open changes the number and so forces a rebuild; it must be raised before
            // linkStateChanged() compares shapes.
            ++m_offerGeneration;
            linkStateChanged();
        });
    }
    // Another service starts from its own state: nothing of it has changed yet.
    m_seenSession = m_link ? m_link->session() : nullptr;
    // Without this, the new service's first signal would look like a change of device and end a
    // pairing begun by "Pair Another iPhone…".
    m_seenDevice = m_link && m_link->connectedDevice() ? std::optional(m_link->connectedDevice()->id) : std::nullopt;
    // Comes before refresh(), because updateProgress() reads m_session.
    observeSession();
    refresh();
}

// Moves the session connections to the link's current session. Disconnecting first also keeps a
// session that is observed twice from refreshing twice per signal.
void TransferSheet::observeSession()
{
    if (m_session)
        m_session->disconnect(this);
    m_session = m_link ? m_link->session() : nullptr;
    if (m_session) {
        connect(m_session, &LinkSession::activityChanged, this, &TransferSheet::refresh);
        connect(m_session, &LinkSession::lastOutcomeChanged, this, &TransferSheet::refresh);
        connect(m_session, &LinkSession::lastErrorChanged, this, &TransferSheet::refresh);
    }
}

// Handles all the link's signals alike: it compares session and device with those last seen, drops
// what belonged to the previous ones, and then refreshes in any case, since pairings, proximity or
// errors may have changed.
void TransferSheet::linkStateChanged()
{
    LinkSession* session = m_link ? m_link->session() : nullptr;
    if (session != m_seenSession) {
        // A reconnection: the failure belonged to the old session; the last outcome stays.
        m_seenSession = session;
        m_errorMessage.reset();
        observeSession();
    }
    const std::optional<QUuid> device
        = m_link && m_link->connectedDevice() ? std::optional(m_link->connectedDevice()->id) : std::nullopt;
    // A change of device ends the extra pairing. If phone A is connected and the newly paired
    // phone B takes its place, the id differs and the sheet leaves the code for the connected
    // panel. Losing the device counts as a change too.
    if (device != m_seenDevice) {
        m_seenDevice = device;
        m_isPairingAnother = false;
    }
    refresh();
}

void TransferSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored; they
    // are not the sheet's appearing.
    if (event->spontaneous())
        return;
    m_appeared = true;
    refresh();
}

void TransferSheet::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Minimising sends a spontaneous hide, which leaves the offer open; closing the sheet does
    // not.
    if (!event->spontaneous())
        disappear();
}

// Acts once, and only after the sheet has been shown. The flag is not set back in these methods,
// so a sheet hidden and shown again makes no first offer.
void TransferSheet::disappear()
{
    if (!m_appeared || m_disappeared)
        return;
    // An offer that was not taken dies with the sheet.
    m_disappeared = true;
    // m_disappeared is already set here: if the cancelling leads back into refresh(),
    // offerPairingOnAppear() returns at once instead of opening a new offer.
    if (m_link)
        m_link->cancelPairing();
}

// Called at each refresh, it waits until the sheet is visible, the link active and the pairings
// loaded, and then decides once. An empty list before loading ends would not yet mean that no
// phone is paired.
void TransferSheet::offerPairingOnAppear()
{
    if (!m_appeared || m_disappeared || m_offerDecided || !m_link || !m_link->isActive() || m_link->isLoadingPairings())
        return;
    // Set before beginPairing(), whose signals may lead back here through refresh(). It also
    // stands when no offer is made, so removing the last pairing later doesn't open one.
    m_offerDecided = true;
    // An unreadable keyring says nothing about whether phones are paired: no offer then.
    if (m_link->pairingStoreStatus() == KeychainStatus::success && m_link->pairings().isEmpty())
        m_link->beginPairing();
}

void TransferSheet::pairAnother()
{
    // Set first, because currentShape() needs it to show the code while a phone is still
    // connected, and beginPairing() may cause a refresh before it returns.
    m_isPairingAnother = true;
    if (m_link)
        m_link->beginPairing();
    refresh();
}

// Clears this sheet's previous result, starts the operation and stores its outcome or error when
// it finishes. What is shown while it runs comes from the session's activity, not from here.
void TransferSheet::startTransfer(LinkSession::Direction direction, const Operation& operation, LinkSession& session)
{
    m_outcome.reset();
    m_errorMessage.reset();
    refresh();
    // Never cancelled; a sheet closed meanwhile takes the result with it and the transfer goes on.
    operation(session).then(this, [this, direction](QFuture<TransferSummary> finished) {
        // The future has finished, so waitForFinished() doesn't block; it rethrows an exception
        // stored by the transfer. A future can also finish without a result, and since result()
        // may not be read then, that case is turned into a failed connection.
        try {
            finished.waitForFinished();
            if (finished.resultCount() == 0)
                throw TransferError(TransferError::connectionFailed);
            m_outcome = LinkSession::Outcome { direction, finished.result() };
        } catch (...) {
            m_errorMessage = linkErrorMessage(std::current_exception());
        }
        refresh();
    });
}

// Collects what the panels depend on, so that equal shapes mean nothing has to be rebuilt.
// Anything new that a panel shows belongs in here, or its change won't appear. Progress is left
// out on purpose: with it, each step would replace the panel and its bar.
TransferSheet::Shape TransferSheet::currentShape() const
{
    Shape shape;
    LinkService* link = m_link;
    // A locked vault stops the link: nothing here could act on it.
    if (!link || !link->isActive())
        return shape;
    const std::optional<PairedDevice>& device = link->connectedDevice();
    LinkSession* session = link->session();
    if (device) {
        shape.device = device->id;
        shape.deviceName = device->name;
    }
    for (const PairedDevice& paired : link->pairings())
        shape.pairings.append({ paired.id, paired.name });
    shape.proximity = link->proximity();
    // The button is offered while the link merely waits, and goes once it has been pressed.
    shape.showsPairAnother = link->status().kind == LinkService::Status::waiting && !m_isPairingAnother;

    // The order of the cases decides. A connected device passes over the loading and keyring
    // cases, so trouble with the stored pairings doesn't hide a working connection. It also passes
    // over an open code, unless another pairing was asked for.
    if (!device && link->isLoadingPairings()) {
        shape.panel = Panel::loading;
    } else if (!device && link->pairingStoreStatus() != KeychainStatus::success) {
        shape.panel = Panel::keyringUnreadable;
    } else if (link->pairingCode() && (!device || m_isPairingAnother)) {
        shape.panel = Panel::pairing;
        shape.offer = m_offerGeneration;
    } else if (device && session) {
        shape.panel = Panel::connected;
        shape.session = session;
        shape.activity = session->activity().kind;
        // Results are shown between transfers only. This sheet's own result goes before the
        // session's, which still supplies one when the transfer was not started here.
        if (shape.activity == LinkSession::Activity::idle) {
            shape.outcome = m_outcome ? m_outcome : session->lastOutcome();
            shape.error = m_errorMessage ? m_errorMessage : session->lastError();
        }
    } else if (!device && link->pairings().isEmpty() && !m_offerDecided) {
        // The first offer opens as the sheet appears.
        shape.panel = Panel::loading;
    } else {
        // Also reached with a device that has no session yet, as the connected panel needs both.
        shape.panel = Panel::waiting;
        shape.linkError = link->lastError();
    }
    return shape;
}

// The single way to update the sheet. It can be called at any time, since an unchanged shape
// leaves the widgets alone and just moves the progress.
void TransferSheet::refresh()
{
    // Goes before the shape is taken, so that a code which the offer produces at once is already
    // in it.
    offerPairingOnAppear();
    const Shape shape = currentShape();
    m_panel = shape.panel;
    // m_shape is empty before the first refresh and after a change of locale; both force a
    // rebuild.
    if (!m_shape || !(*m_shape == shape)) {
        rebuild(shape);
        m_shape = shape;
    }
    updateProgress();
    emit changed();
}

// Replaces the content of the state area with the panel for `shape`. The caller stores the shape
// afterwards.
void TransferSheet::rebuild(const Shape& shape)
{
    if (m_content) {
        // A button of the old content may still be in its click.
        m_content->hide();
        // Leaving its parent takes the widget out of the layout at once, so index 1 lies between
        // the two stretches again for the new content.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // Both labels of progress belonged to the old content. They stay null unless
    // makeProgressBlock() creates new ones, which tells updateProgress() that there is nothing to
    // fill.
    m_bar = nullptr;
    m_percent = nullptr;
    switch (shape.panel) {
    case Panel::unlockFirst:
        m_content = centred(text(tr("Unlock Moravelle first."), 13, QFont::Normal, Palette::secondary(),
                                 QStringLiteral("unlockFirst"), this));
        break;
    case Panel::loading: {
        auto* busy = new QProgressBar(this);
        busy->setObjectName(QStringLiteral("loading"));
        // A range from 0 to 0 makes QProgressBar show a busy animation instead of a value.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setMaximumWidth(80);
        m_content = busy;
        break;
    }
    case Panel::keyringUnreadable:
        m_content = centred(text(tr("Moravelle can't read its paired iPhones from the keyring, so it won't offer a "
                                    "new pairing now. Unlock the keyring, then lock Moravelle and unlock it again."),
                                 13, QFont::Normal, Palette::secondary(), QStringLiteral("keyringHint"), this));
        break;
    case Panel::pairing:
        m_content = makePairingPanel(shape);
        break;
    case Panel::waiting:
        m_content = makeWaitingPanel(shape);
        break;
    case Panel::connected:
        m_content = makeConnectedPanel(shape);
        break;
    }
    // The busy bar is at most 80 pixels wide and is centred; the other panels get the full width
    // so that their texts can wrap in it.
    m_stateArea->insertWidget(1, m_content, 0, shape.panel == Panel::loading ? Qt::AlignHCenter : Qt::Alignment());
    m_pairAnother->setVisible(shape.showsPairAnother);
}

// Reads the code from the link rather than from the shape, which carries just its count. Without a
// code image the steps take the whole width.
QWidget* TransferSheet::makePairingPanel(const Shape&)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pairingPanel"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    if (m_link && m_link->pairingCode()) {
        // An encoded URL is plain ASCII, so fromLatin1() changes nothing. Each copy of the secret
        // is wiped as soon as the next form exists; `message` has to last until the image is made.
        QByteArray url = m_link->pairingCode()->url().toEncoded();
        QString message = QString::fromLatin1(url);
        secureWipe(url);
        QImage code = makeQRCodeImage(message);
        secureWipe(message);
        if (!code.isNull())
            row->addWidget(new QRCodeView(std::move(code), tr("Pairing QR code"), panel), 0, Qt::AlignTop);
    }

    auto* steps = new QVBoxLayout;
    steps->setSpacing(10);
    steps->addWidget(text(tr("Pair your iPhone once"), 14, QFont::DemiBold, {}, QStringLiteral("pairingTitle"), panel));
    const QString stepTexts[]
        = { tr("Open Moravelle on your iPhone."), tr("Go to Settings › Pair with Mac."), tr("Scan this code.") };
    int number = 0;
    for (const QString& stepText : stepTexts) {
        auto* step = new QHBoxLayout;
        step->setSpacing(8);
        // The number is raised here and used again for the object name below. The circle shows it
        // in the locale's digits, while the name stays "step1", "step2" and "step3" in any locale.
        step->addWidget(new StepNumber(locale().toString(++number), panel), 0, Qt::AlignTop);
        step->addWidget(text(stepText, 13, QFont::Normal, {}, QStringLiteral("step%1").arg(number), panel), 1);
        steps->addLayout(step);
    }
    // The phone finds this computer on the local network.
    steps->addWidget(text(tr("After this, your devices find each other on their own whenever Moravelle is open on "
                             "both. They need to be on the same local network, with Bluetooth on."),
                          11, QFont::Normal, Palette::secondary(), QStringLiteral("pairingNote"), panel));
    steps->addStretch(1);
    row->addLayout(steps, 1);
    return panel;
}

// Names the paired phones as alternatives, since any of them may connect, and adds the link's last
// error if there is one.
QWidget* TransferSheet::makeWaitingPanel(const Shape& shape)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("waitingPanel"));
    QVBoxLayout* stack = column(panel, 14, 20);
    stack->addWidget(symbol(QStringLiteral("antenna.radiowaves.left.and.right"), 30, Palette::accent(), panel), 0,
                     Qt::AlignHCenter);
    QStringList names;
    for (const auto& [id, name] : shape.pairings)
        names.append(name);
    stack->addWidget(centred(text(tr("Waiting for %1").arg(alternatives(names)), 15, QFont::DemiBold, {},
                                  QStringLiteral("waitingTitle"), panel)));
    stack->addWidget(centred(text(tr("Open Moravelle on the iPhone and keep it near this computer. Both devices need "
                                     "to be on the same local network, with Bluetooth on."),
                                  12, QFont::Normal, Palette::secondary(), QStringLiteral("waitingNote"), panel)));
    if (shape.linkError)
        stack->addWidget(
            centred(text(*shape.linkError, 11, QFont::Normal, Palette::warning(), QStringLiteral("linkError"), panel)));
    if (m_link) {
        // The badges take devices from the link itself because the shape keeps just id and name.
        // Both agree, as rebuild() follows directly on currentShape().
        for (const PairedDevice& device : m_link->pairings())
            stack->addWidget(new ProximityBadge(device, m_link->proximity(), panel), 0, Qt::AlignHCenter);
    }
    return panel;
}

QWidget* TransferSheet::makeConnectedPanel(const Shape& shape)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("connectedPanel"));
    QVBoxLayout* stack = column(panel, 14, 20);
    QLabel* title = text(tr("Connected to %1").arg(shape.deviceName), 15, QFont::DemiBold, Palette::accent(),
                         QStringLiteral("connectedTitle"), panel);
    // text() turns wrapping on. This title sits in a centred row that gets no more than its
    // preferred width, where a wrapping label could break a short line.
    title->setWordWrap(false);
    stack->addWidget(symbolRow(QStringLiteral("checkmark.circle.fill"), Palette::accent(), title, panel), 0,
                     Qt::AlignHCenter);
    if (m_link && m_link->connectedDevice())
        stack->addWidget(new ProximityBadge(*m_link->connectedDevice(), m_link->proximity(), panel), 0,
                         Qt::AlignHCenter);
    stack->addWidget(makeActivityBlock(shape));
    // currentShape() fills outcome and error in the idle state alone, so neither appears beneath a
    // running transfer.
    if (shape.outcome)
        stack->addWidget(makeOutcomeBox(*shape.outcome, shape.deviceName));
    if (shape.error)
        stack->addWidget(
            centred(text(*shape.error, 12, QFont::Normal, Palette::warning(), QStringLiteral("transferError"), panel)));
    return panel;
}

// Gives a progress block while the session is busy and the two transfer buttons when it is idle.
// Sending and receiving show a percentage; preparing and restoring show a busy bar.
QWidget* TransferSheet::makeActivityBlock(const Shape& shape)
{
    const QString& name = shape.deviceName;
    switch (shape.activity) {
    case LinkSession::Activity::idle:
        break;
    case LinkSession::Activity::preparing:
        return makeProgressBlock(tr("Preparing this computer's vault…"), false);
    case LinkSession::Activity::sending:
        return makeProgressBlock(tr("Sending to %1…").arg(name), true);
    case LinkSession::Activity::receiving:
        return makeProgressBlock(tr("Receiving from %1…").arg(name), true);
    case LinkSession::Activity::restoring:
        return makeProgressBlock(tr("Adding to this computer…"), false);
    }

    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("transferButtons"));
    QVBoxLayout* stack = column(block, 8, 0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    // The session may be destroyed while the buttons still exist. The guarded pointer is null then
    // and the click does nothing.
    QPointer<LinkSession> session = shape.session;
    const struct
    {
        QString title;
        const char* name;
        const char* symbol;
        LinkSession::Direction direction;
        Operation operation;
    } actions[] = {
        { tr("Send to %1").arg(name), "send", "arrow.up.circle", LinkSession::Direction::sent,
          [](LinkSession& to) { return to.send(std::nullopt); } },
        { tr("Receive from %1").arg(name), "receive", "arrow.down.circle", LinkSession::Direction::received,
          [](LinkSession& from) { return from.requestVault(); } },
    };
    for (const auto& action : actions) {
        auto* button = new QPushButton(Symbols::icon(QLatin1String(action.symbol), 15, palette().buttonText().color()),
                                       action.title, block);
        button->setObjectName(QLatin1String(action.name));
        button->setAutoDefault(false);
        button->setMinimumHeight(32);
        // Direction and operation are captured by value, since the table is a local that is gone
        // before the first click.
        connect(button, &QPushButton::clicked, this,
                [this, session, direction = action.direction, operation = action.operation] {
                    if (session)
                        startTransfer(direction, operation, *session);
                });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addWidget(centred(text(tr("The whole vault goes across. The other device adds what it doesn't have and "
                                     "keeps what it does; if an item was changed differently on both, both versions "
                                     "are kept."),
                                  11, QFont::Normal, Palette::secondary(), QStringLiteral("transferNote"), block)));
    return block;
}

// With `hasValue` it creates the bar and percentage that updateProgress() fills; otherwise it
// leaves both members null. The percentage starts empty and gets its text later in the same
// refresh().
QWidget* TransferSheet::makeProgressBlock(const QString& title, bool hasValue)
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("progressBlock"));
    QVBoxLayout* stack = column(block, 8, 0);
    stack->addWidget(
        centred(text(title, 13, QFont::Normal, Palette::secondary(), QStringLiteral("progressTitle"), block)));
    if (!hasValue) {
        auto* busy = new QProgressBar(block);
        busy->setObjectName(QStringLiteral("busyIndicator"));
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setMaximumWidth(80);
        stack->addWidget(busy, 0, Qt::AlignHCenter);
        return block;
    }
    m_bar = new QProgressBar(block);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, barSteps);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(280);
    stack->addWidget(m_bar, 0, Qt::AlignHCenter);
    // The desktop fonts' digits are of one width already.
    m_percent = centred(text(QString(), 11, QFont::Normal, {}, QStringLiteral("progressPercent"), block));
    stack->addWidget(m_percent);
    return block;
}

// Lists what the transfer did. The rows for added and already present items appear even at 0, the
// one for conflicts from 1 upwards.
QWidget* TransferSheet::makeOutcomeBox(const LinkSession::Outcome& outcome, const QString& deviceName)
{
    auto* box = new OutcomeBox(this);
    box->setObjectName(QStringLiteral("outcomeBox"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(6);
    stack->addWidget(text(outcome.direction == LinkSession::Direction::received ? tr("Received from %1").arg(deviceName)
                                                                                : tr("Sent to %1").arg(deviceName),
                          13, QFont::DemiBold, {}, QStringLiteral("outcomeTitle"), box));
    const TransferSummary& summary = outcome.summary;
    const QColor plain = Palette::primary();
    // The singular has a text of its own because %n picks a plural form only through a loaded
    // translation; untranslated, one item would read "1 new items added".
    stack->addWidget(symbolRow(
        QStringLiteral("plus.circle"), plain,
        text(summary.restored == 1 ? tr("1 new item added") : tr("%n new items added", nullptr, summary.restored), 12,
             QFont::Normal, {}, QStringLiteral("outcomeRestored"), box),
        box));
    stack->addWidget(symbolRow(
        QStringLiteral("equal.circle"), plain,
        text(summary.skipped == 1 ? tr("1 was already there") : tr("%n were already there", nullptr, summary.skipped),
             12, QFont::Normal, {}, QStringLiteral("outcomeSkipped"), box),
        box));
    if (summary.conflicts >= 1)
        stack->addWidget(symbolRow(
            QStringLiteral("square.on.square"), Palette::warning(),
            text(summary.conflicts == 1
                     ? tr("1 differed on both devices — both versions were kept")
                     : tr("%n differed on both devices — both versions were kept", nullptr, summary.conflicts),
                 12, QFont::Normal, Palette::warning(), QStringLiteral("outcomeConflicts"), box),
            box));
    return box;
}

// Moves the bar without touching the panel: a progress of 0.256 sets 256 of 1000 and the text to
// 26%. m_percent is created and cleared together with m_bar, so testing the bar covers both.
void TransferSheet::updateProgress()
{
    if (!m_bar || !m_session)
        return;
    const double progress = m_session->activity().progress;
    m_bar->setValue(qRound(qBound(0.0, progress, 1.0) * barSteps));
    m_percent->setText(percentText(progress, locale()));
}

void TransferSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The percentage and the step numbers follow the number format.
    if (event->type() == QEvent::LocaleChange) {
        // The shape doesn't contain the locale, so it is dropped to make the next comparison fail
        // and the panel be built anew.
        m_shape.reset();
        refresh();
    }
}

// The base class handles the event first. The sheet's width is fixed, so adjustSize() changes the
// height alone.
bool TransferSheet::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Panels come and go with the link: the sheet follows their height, shrinking too.
    if (event->type() == QEvent::LayoutRequest)
        adjustSize();
    return handled;
}
