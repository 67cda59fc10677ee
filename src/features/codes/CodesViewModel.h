#pragma once

#include "app/kit/OneShotTimer.h"
#include "credentials/services/ServiceNameMatcher.h"
#include "credentials/store/PassItemTOTPCache.h"
#include "credentials/totp/TOTPAccount.h"
#include "vault/records/DecryptedTextCache.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class PassItem;

// The state of the codes screen: search text, the selected card, the card that shows "Copied".
// It turns the stored logins into the cards of their two-factor accounts. The records are passed
// in on each call and never kept. Main thread only.
class CodesViewModel : public QObject
{
    Q_OBJECT
public:
    using Items = std::vector<std::shared_ptr<PassItem>>;

    struct Card
    {
        // The login's id.
        QUuid id;
        // The service as the screen names it.
        QString service;
        // The service as stored: it chooses the logo.
        QString rawService;
        TOTPAccount account;
        bool operator==(const Card&) const = default;
    };

    // How long "Copied" stays on a card after the latest copy.
    static constexpr std::chrono::milliseconds copiedDuration { 1600 };

    explicit CodesViewModel(std::unique_ptr<OneShotTimer> copiedTimer = OneShotTimer::make(),
                            QObject* parent = nullptr);
    ~CodesViewModel() override;

    const QString& searchText() const { return m_searchText; }
    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    const std::optional<QUuid>& copiedID() const { return m_copiedID; }
    DecryptedTextCache& textCache() { return m_textCache; }

    // Each announces its change only when the value differs.
    void setSearchText(const QString& text);
    void setSelectedID(const std::optional<QUuid>& id);
    void setCopiedID(const std::optional<QUuid>& id);

    // The cards of the live logins that have a two-factor account that reads, lowest order first,
    // narrowed by the search text.
    std::vector<Card> cards(const Items& items);

    // Shows "Copied" on the card until `copiedDuration` after this, the latest, copy.
    void markCopied(const QUuid& id);

signals:
    void searchTextChanged();
    void selectedIDChanged();
    void copiedIDChanged();

private:
    const ServiceNameMatcher::Prepared& catalogue();

    QString m_searchText;
    std::optional<QUuid> m_selectedID;
    std::optional<QUuid> m_copiedID;
    DecryptedTextCache m_textCache;
    PassItemTOTPCache m_accounts;
    std::unique_ptr<ServiceNameMatcher::Prepared> m_catalogue;
    std::unique_ptr<OneShotTimer> m_copiedReset;
};
