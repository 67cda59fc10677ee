#pragma once

#include "app/shell/clipboard/FieldCopy.h"
#include "credentials/totp/TOTPAccount.h"

#include <QPointer>
#include <QScrollArea>
#include <memory>
#include <optional>

class AppServices;
class BrandCapsuleButton;
class CountdownRing;
class DetailCard;
class DetailRow;
class IconButton;
class ModelContext;
class PassItem;
class PasswordsViewModel;
class QAction;
class QLabel;
class QMenu;
class ServiceIconView;
class TOTPCodeText;
class TOTPLiveCode;
class TOTPSetupSheet;
class TrashedItemBanner;

// The detail of one login: the banner while it is in "Recently Deleted", the service, the account
// card, the live two-factor code or the button that adds one, the note and the creation date. Its
// changes (two-factor code, restore, delete for good) go through the passwords screen's view model
// and apply at once. The widgets are made once; a new record or a save only changes their texts and
// which of them show. Secrets are never mouse-selectable: on X11 a selection lands in the primary
// selection, which no clipboard clear reaches.
class PasswordDetailView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 720;
    static constexpr int margin = 24;
    static constexpr int spacing = 20;
    static constexpr int iconSize = 60;
    static constexpr int titlePixelSize = 26;
    static constexpr int subtitlePixelSize = 13;
    static constexpr int passwordPixelSize = 13;
    static constexpr int ringSize = 34;
    static constexpr int codeSize = 26;
    static constexpr int codeNamePixelSize = 11;
    static constexpr int createdPixelSize = 11;

    PasswordDetailView(AppServices& services, ModelContext& context, PasswordsViewModel& viewModel,
                       QWidget* parent = nullptr);
    ~PasswordDetailView() override;

    const std::shared_ptr<PassItem>& item() const { return m_item; }
    // Shows `item` (none leaves the pane empty). Another record starts with its password hidden.
    void setItem(std::shared_ptr<PassItem> item);
    // Reads the record again after the store saved: its fields, its place in "Recently Deleted"
    // and its two-factor account may have changed.
    void refresh();

    bool isPasswordVisible() const { return m_passwordVisible; }
    // The reveal button.
    void togglePasswordVisible();

    // The clipboard gets `text` under "<displayName> · <the field's word>".
    void copy(const QString& text, const QString& displayName, FieldCopy::Field field);

    // The bullets shown for a hidden password of `characters` user-perceived characters: never
    // fewer than 8 nor more than 16, so the mask tells little of the length.
    static QString passwordMask(qsizetype characters);

    TrashedItemBanner* banner() const { return m_banner; }
    ServiceIconView* icon() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    DetailCard* accountCard() const { return m_account; }
    DetailRow* usernameRow() const { return m_usernameRow; }
    DetailRow* passwordRow() const { return m_passwordRow; }
    DetailRow* nicknameRow() const { return m_nicknameRow; }
    DetailRow* groupRow() const { return m_groupRow; }
    DetailRow* autoFillRow() const { return m_autoFillRow; }
    QLabel* usernameLabel() const { return m_username; }
    QLabel* passwordLabel() const { return m_password; }
    QLabel* nicknameLabel() const { return m_nickname; }
    QLabel* groupLabel() const { return m_group; }
    QLabel* autoFillLabel() const { return m_autoFill; }
    IconButton* copyUsernameButton() const { return m_copyUsername; }
    IconButton* revealButton() const { return m_reveal; }
    IconButton* copyPasswordButton() const { return m_copyPassword; }
    DetailCard* codeCard() const { return m_codeCard; }
    CountdownRing* countdownRing() const { return m_ring; }
    TOTPCodeText* codeText() const { return m_codeText; }
    QLabel* codeNameLabel() const { return m_codeName; }
    IconButton* copyCodeButton() const { return m_copyCode; }
    IconButton* codeOptionsButton() const { return m_codeOptions; }
    QAction* replaceCodeAction() const { return m_replaceCode; }
    QAction* removeCodeAction() const { return m_removeCode; }
    BrandCapsuleButton* addCodeButton() const { return m_addCode; }
    // None while the record has no readable two-factor account.
    TOTPLiveCode* liveCode() const { return m_liveCode; }
    DetailCard* noteCard() const { return m_noteCard; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* createdLabel() const { return m_created; }
    // The two-factor setup sheet while it is open.
    TOTPSetupSheet* setupSheet() const { return m_setupSheet; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPassword();
    void showAutoFill();
    void showTwoFactor();
    void showCodeTick(const QString& code, int remaining);
    void showTitle();
    // Opens or closes the setup sheet to match the view model's `totpSetupItem`.
    void followSetupItem();
    void applyColours();

    AppServices& m_services;
    ModelContext& m_context;
    PasswordsViewModel& m_viewModel;
    std::shared_ptr<PassItem> m_item;
    bool m_passwordVisible = false;
    QString m_titleText;
    std::optional<TOTPAccount> m_totpAccount;
    QString m_shownCode;

    TrashedItemBanner* m_banner;
    QWidget* m_header;
    ServiceIconView* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    DetailCard* m_account;
    DetailRow* m_usernameRow;
    DetailRow* m_passwordRow;
    DetailRow* m_nicknameRow;
    DetailRow* m_groupRow;
    DetailRow* m_autoFillRow;
    QLabel* m_username;
    QLabel* m_password;
    QLabel* m_nickname;
    QLabel* m_group;
    QLabel* m_autoFill;
    IconButton* m_copyUsername;
    IconButton* m_reveal;
    IconButton* m_copyPassword;
    DetailCard* m_codeCard;
    CountdownRing* m_ring;
    TOTPCodeText* m_codeText;
    QLabel* m_codeName;
    IconButton* m_copyCode;
    IconButton* m_codeOptions;
    QMenu* m_codeMenu;
    QAction* m_replaceCode;
    QAction* m_removeCode;
    BrandCapsuleButton* m_addCode;
    TOTPLiveCode* m_liveCode = nullptr;
    DetailCard* m_noteCard;
    QLabel* m_note;
    QLabel* m_created;
    QPointer<TOTPSetupSheet> m_setupSheet;
    std::shared_ptr<PassItem> m_setupSheetItem;
};
