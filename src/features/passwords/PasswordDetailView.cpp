#include "features/passwords/PasswordDetailView.h"

#include "app/codes/CountdownRing.h"
#include "app/codes/TOTPCodeText.h"
#include "app/codes/TOTPLiveCode.h"
#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/IconButton.h"
#include "app/kit/Palette.h"
#include "app/kit/ServiceIconView.h"
#include "app/kit/SystemFont.h"
#include "app/layout/DetailCard.h"
#include "app/layout/DetailColumnLayout.h"
#include "app/layout/DetailRow.h"
#include "app/layout/TrashedItemBanner.h"
#include "app/shell/clipboard/FieldCopy.h"
#include "common/DateStyle.h"
#include "credentials/store/AutoFillSync.h"
#include "credentials/store/PassItemTOTP.h"
#include "features/passwords/PasswordsViewModel.h"
#include "features/passwords/TOTPSetupSheet.h"
#include "features/passwords/TOTPSetupViewModel.h"
#include "vault/records/PassItem.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>

namespace {

qsizetype perceivedCharacterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Lets a long password wrap inside the row instead of widening the pane: a zero-width space after
// each character. Only for a label that cannot be selected, so the marks never reach a clipboard.
QString breakableAnywhere(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    QString result;
    result.reserve(text.size() * 2);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (start > 0)
            result += QChar(0x200B);
        result += QStringView(text).sliced(start, end - start);
        start = end;
    }
    return result;
}

QLabel* detailLabel(QWidget* parent, bool selectable = false)
{
    auto* label = new QLabel(parent);
    // Record texts are shown as typed, never read as markup.
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A label that wraps in whatever width its row leaves it. A long text without spaces is cut at the
// edge rather than widening the pane, which would push the copy buttons out of sight.
QLabel* wrappingLabel(QWidget* parent, bool selectable = false)
{
    QLabel* label = detailLabel(parent, selectable);
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    return label;
}

QString colourStyle(const QColor& colour)
{
    return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
}

QFont passwordFont(bool monospaced)
{
    if (!monospaced)
        return systemFont(PasswordDetailView::passwordPixelSize);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(PasswordDetailView::passwordPixelSize);
    return font;
}

} // namespace

PasswordDetailView::PasswordDetailView(AppServices& services, ModelContext& context, PasswordsViewModel& viewModel,
                                       QWidget* parent)
    : QScrollArea(parent)
    , m_services(services)
    , m_context(context)
    , m_viewModel(viewModel)
{
    auto* page = new QWidget;
    auto* column = new DetailColumnLayout(page, maximumColumnWidth);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);

    m_banner = new TrashedItemBanner(
        std::nullopt,
        [this] {
            if (!m_item)
                return;
            m_viewModel.restore(m_item, m_context);
            refresh();
        },
        [this] {
            if (m_item)
                m_viewModel.deletePermanently(m_item, m_context);
        },
        page);
    column->addPart(m_banner, GlassSurface::shadowMargins());

    // Header: the logo beside the name and the group and nickname line.
    m_header = new QWidget(page);
    m_icon = new ServiceIconView(QString(), iconSize, m_header);
    m_title = detailLabel(m_header);
    m_title->setFont(systemFont(titlePixelSize, QFont::Bold));
    // One line: a long name is cut short with an ellipsis rather than widening the pane.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(0);
    m_title->installEventFilter(this);
    m_subtitle = wrappingLabel(m_header);
    m_subtitle->setFont(systemFont(subtitlePixelSize));
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(3);
    names->addWidget(m_title);
    names->addWidget(m_subtitle);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(14);
    headerLayout->addWidget(m_icon, 0, Qt::AlignVCenter);
    headerLayout->addLayout(names, 1);
    headerLayout->setAlignment(names, Qt::AlignVCenter);
    column->addPart(m_header);

    // The account card. Every row exists from the start; a record only changes texts and which
    // rows show.
    m_account = new DetailCard(tr("Account"), page);
    const QColor secondary = Palette::secondary();
    m_username = wrappingLabel(m_account, true);
    m_copyUsername = new IconButton(tr("Copy Username"), QStringLiteral("doc.on.doc"), secondary, [this] {
        if (m_item)
            FieldCopy::copySealed(m_services, m_item->encryptedUsername, m_viewModel.displayService(*m_item),
                                  FieldCopy::Field::username);
    });
    m_usernameRow = new DetailRow(tr("Username"), m_username, { m_copyUsername });
    m_account->addRow(m_usernameRow);

    // Not selectable, shown or not: a mouse selection would put the password in the primary
    // selection.
    m_password = wrappingLabel(m_account);
    m_reveal
        = new IconButton(tr("Show Password"), QStringLiteral("eye"), secondary, [this] { togglePasswordVisible(); });
    m_copyPassword = new IconButton(tr("Copy Password"), QStringLiteral("doc.on.doc"), secondary, [this] {
        if (m_item)
            FieldCopy::copySealed(m_services, m_item->encryptedPassword, m_viewModel.displayService(*m_item),
                                  FieldCopy::Field::password);
    });
    m_passwordRow = new DetailRow(tr("Password"), m_password, { m_reveal, m_copyPassword });
    m_account->addRow(m_passwordRow);

    m_nickname = wrappingLabel(m_account);
    m_nicknameRow = new DetailRow(tr("Nickname"), m_nickname);
    m_account->addRow(m_nicknameRow);

    m_group = wrappingLabel(m_account);
    m_groupRow = new DetailRow(tr("Group"), m_group);
    m_account->addRow(m_groupRow);

    m_autoFill = wrappingLabel(m_account);
    m_autoFillRow = new DetailRow(tr("AutoFill Website"), m_autoFill);
    m_account->addRow(m_autoFillRow);
    column->addPart(m_account, GlassSurface::shadowMargins());

    // The two-factor code: ring, code and account name, copy and options.
    m_codeCard = new DetailCard(tr("Two-Factor Code"), page);
    auto* codeRow = new QWidget(m_codeCard);
    m_ring = new CountdownRing(ringSize, codeRow);
    // Painted, so the code cannot be selected either.
    m_codeText = new TOTPCodeText(codeSize, codeRow);
    m_codeName = detailLabel(codeRow);
    m_codeName->setFont(systemFont(codeNamePixelSize));
    m_copyCode = new IconButton(tr("Copy Code"), QStringLiteral("doc.on.doc"), secondary, [this] {
        if (m_item)
            copy(m_shownCode, m_viewModel.displayService(*m_item), FieldCopy::Field::code);
    });
    m_codeMenu = new QMenu(this);
    m_replaceCode = m_codeMenu->addAction(tr("Replace Two-Factor Code…"));
    connect(m_replaceCode, &QAction::triggered, this, [this] {
        if (m_item)
            m_viewModel.setTOTPSetupItem(m_item);
    });
    // At once and without asking, like every change the detail makes.
    m_removeCode = m_codeMenu->addAction(tr("Remove Two-Factor Code"));
    connect(m_removeCode, &QAction::triggered, this, [this] {
        if (!m_item)
            return;
        m_viewModel.setTOTP(std::nullopt, *m_item, m_context);
        refresh();
    });
    m_codeOptions = new IconButton(tr("Two-Factor Code Options"), QStringLiteral("ellipsis.circle"), secondary, [this] {
        m_codeMenu->popup(m_codeOptions->mapToGlobal(QPoint(0, m_codeOptions->height())));
    });
    auto* codeTexts = new QVBoxLayout;
    codeTexts->setContentsMargins(0, 0, 0, 0);
    codeTexts->setSpacing(2);
    codeTexts->addWidget(m_codeText, 0, Qt::AlignLeading);
    codeTexts->addWidget(m_codeName);
    auto* codeLayout = new QHBoxLayout(codeRow);
    codeLayout->setContentsMargins(14, 14, 14, 14);
    codeLayout->setSpacing(14);
    codeLayout->addWidget(m_ring, 0, Qt::AlignVCenter);
    codeLayout->addLayout(codeTexts, 1);
    codeLayout->setAlignment(codeTexts, Qt::AlignVCenter);
    codeLayout->addWidget(m_copyCode, 0, Qt::AlignVCenter);
    codeLayout->addWidget(m_codeOptions, 0, Qt::AlignVCenter);
    m_codeCard->addRow(codeRow);
    column->addPart(m_codeCard, GlassSurface::shadowMargins());

    m_addCode = new BrandCapsuleButton(tr("Add Two-Factor Code…"), false, page);
    m_addCode->setSystemImage(QStringLiteral("lock.rotation"));
    connect(m_addCode, &QAbstractButton::clicked, this, [this] {
        if (m_item)
            m_viewModel.setTOTPSetupItem(m_item);
    });
    column->addPart(m_addCode, BrandCapsuleButton::shadowMargins(), Qt::AlignLeading);

    m_noteCard = new DetailCard(tr("Note"), page);
    m_note = wrappingLabel(m_noteCard, true);
    m_note->setFont(systemFont(13));
    m_note->setContentsMargins(14, 14, 14, 14);
    m_note->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_noteCard->addRow(m_note);
    column->addPart(m_noteCard, GlassSurface::shadowMargins());

    m_created = detailLabel(page);
    m_created->setFont(systemFont(createdPixelSize));
    column->addPart(m_created);

    setWidget(page);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's background shows through, as behind the other panes.
    viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);

    connect(&AutoFillSync::shared(), &AutoFillSync::isEnabledChanged, this, &PasswordDetailView::showAutoFill);
    connect(&m_viewModel, &PasswordsViewModel::totpSetupItemChanged, this, &PasswordDetailView::followSetupItem);
    connect(&Appearance::shared(), &Appearance::changed, this, &PasswordDetailView::applyColours);
    applyColours();
    refresh();
}

PasswordDetailView::~PasswordDetailView() = default;

QString PasswordDetailView::passwordMask(qsizetype characters)
{
    return QString(std::clamp<qsizetype>(characters, 8, 16), QChar(0x2022));
}

void PasswordDetailView::setItem(std::shared_ptr<PassItem> item)
{
    // Another record starts hidden; the same one keeps what the user chose.
    const bool sameRecord = item && m_item && item->id == m_item->id;
    m_item = std::move(item);
    if (!sameRecord)
        m_passwordVisible = false;
    refresh();
}

void PasswordDetailView::refresh()
{
    widget()->setVisible(m_item != nullptr);
    if (!m_item) {
        // Nothing of the last record stays behind in the hidden labels.
        for (QLabel* label : { m_username, m_password, m_nickname, m_note })
            label->clear();
        m_shownCode.clear();
        delete m_liveCode;
        m_liveCode = nullptr;
        m_totpAccount.reset();
        return;
    }
    const PassItem& item = *m_item;
    DecryptedTextCache& cache = m_viewModel.textCache();

    m_banner->setDeletedAt(item.deletedAt);
    m_banner->setVisible(item.deletedAt.has_value());

    m_icon->setService(m_viewModel.decryptedService(item));
    m_titleText = m_viewModel.displayService(item);
    showTitle();
    const QString subtitle = m_viewModel.detailSubtitle(item);
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());

    const QString username = cache.text(item.encryptedUsername);
    m_username->setText(username.isEmpty() ? QStringLiteral("—") : username);
    m_copyUsername->setVisible(!username.isEmpty());
    showPassword();
    const QString nickname = m_viewModel.decryptedNickname(item);
    m_nickname->setText(nickname);
    m_nicknameRow->setVisible(!nickname.isEmpty());
    m_group->setText(item.group ? item.group->decryptedName() : tr("Other"));
    showAutoFill();

    showTwoFactor();

    const QString note = cache.text(item.encryptedNote);
    m_note->setText(note);
    m_noteCard->setVisible(!note.isEmpty());
    m_created->setText(tr("Created %1").arg(DateStyle::abbreviated(item.createdAt.toDateTime().toLocalTime().date())));
}

void PasswordDetailView::togglePasswordVisible()
{
    m_passwordVisible = !m_passwordVisible;
    showPassword();
}

void PasswordDetailView::showPassword()
{
    m_reveal->setTitle(m_passwordVisible ? tr("Hide Password") : tr("Show Password"));
    m_reveal->setSystemImage(m_passwordVisible ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    m_password->setFont(passwordFont(m_passwordVisible));
    if (!m_item) {
        m_password->clear();
        return;
    }
    const QString password = m_viewModel.textCache().text(m_item->encryptedPassword);
    // The label holds the password only while it is shown.
    m_password->setText(m_passwordVisible ? breakableAnywhere(password)
                                          : passwordMask(perceivedCharacterCount(password)));
}

void PasswordDetailView::showAutoFill()
{
    AutoFillSync& autoFill = AutoFillSync::shared();
    const bool shown = m_item && autoFill.isEnabled();
    m_autoFillRow->setVisible(shown);
    if (!shown)
        return;
    const std::optional<QString> domain = autoFill.effectiveDomain(m_item->id, m_viewModel.decryptedService(*m_item));
    m_autoFill->setText(domain.value_or(tr("None — add one in Edit")));
}

void PasswordDetailView::showTwoFactor()
{
    const PassItem& item = *m_item;
    const bool isLive = !item.deletedAt.has_value();
    std::optional<TOTPAccount> account = totpAccount(item);
    if (account != m_totpAccount) {
        // A new clock for a new account; the same account keeps ticking through saves.
        delete m_liveCode;
        m_liveCode = nullptr;
        m_shownCode.clear();
        m_totpAccount = std::move(account);
        if (m_totpAccount) {
            m_codeName->setText(m_totpAccount->displayName());
            m_liveCode = new TOTPLiveCode(*m_totpAccount, m_codeCard);
            connect(m_liveCode, &TOTPLiveCode::ticked, this, &PasswordDetailView::showCodeTick);
        }
    }
    m_codeOptions->setVisible(isLive);
    m_codeCard->setVisible(m_totpAccount.has_value());
    m_addCode->setVisible(!m_totpAccount && isLive);
    // A card that was already on screen got no tick from the new clock's start.
    if (m_liveCode && m_codeCard->isVisible() && m_shownCode.isEmpty())
        m_liveCode->tick();
}

void PasswordDetailView::showCodeTick(const QString& code, int remaining)
{
    m_shownCode = code;
    m_ring->setRemaining(remaining, m_totpAccount ? m_totpAccount->period : 30);
    m_codeText->setCode(code, CountdownRing::isExpiring(remaining));
}

void PasswordDetailView::copy(const QString& text, const QString& displayName, FieldCopy::Field field)
{
    FieldCopy::copy(m_services, text, displayName, field);
}

void PasswordDetailView::showTitle()
{
    const QString shown = m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, std::max(m_title->width(), 1));
    m_title->setText(shown);
    m_title->setToolTip(shown == m_titleText ? QString() : m_titleText);
    m_title->setAccessibleName(m_titleText);
}

bool PasswordDetailView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title && event->type() == QEvent::Resize)
        showTitle();
    return QScrollArea::eventFilter(watched, event);
}

void PasswordDetailView::followSetupItem()
{
    const std::shared_ptr<PassItem>& item = m_viewModel.totpSetupItem();
    if (m_setupSheet && m_setupSheetItem == item)
        return;
    if (m_setupSheet) {
        // Bound to another record, or closed from outside.
        TOTPSetupSheet* old = m_setupSheet;
        m_setupSheet = nullptr;
        m_setupSheetItem.reset();
        old->reject();
    }
    if (!item)
        return;
    const QString issuer = m_viewModel.displayService(*item);
    const QString account = m_viewModel.textCache().text(item->encryptedUsername);
    // The sheet is this pane's child and cannot outlive it.
    auto* sheet = new TOTPSetupSheet(
        new TOTPSetupViewModel(issuer, account),
        [this, item](const TOTPAccount& totp) {
            m_viewModel.setTOTP(totp, *item, m_context);
            if (item == m_item)
                refresh();
        },
        this);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this, sheet, item] {
        sheet->deleteLater();
        if (m_setupSheet == sheet) {
            m_setupSheet = nullptr;
            m_setupSheetItem.reset();
        }
        // Closing the sheet ends the setup, unless the view model has moved on to another record.
        if (m_viewModel.totpSetupItem() == item)
            m_viewModel.setTOTPSetupItem(nullptr);
    });
    m_setupSheet = sheet;
    m_setupSheetItem = item;
    sheet->open();
}

void PasswordDetailView::applyColours()
{
    const QColor secondary = Palette::secondary();
    m_title->setStyleSheet(colourStyle(Palette::primary()));
    m_subtitle->setStyleSheet(colourStyle(secondary));
    m_codeName->setStyleSheet(colourStyle(secondary));
    m_created->setStyleSheet(colourStyle(Palette::tertiary()));
    for (IconButton* button : { m_copyUsername, m_reveal, m_copyPassword, m_copyCode, m_codeOptions })
        button->setTint(secondary);
}
