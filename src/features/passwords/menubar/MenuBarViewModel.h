#pragma once

#include "credentials/services/ServiceNameMatcher.h"
#include "credentials/store/PassItemTOTPCache.h"
#include "credentials/totp/TOTPAccount.h"
#include "vault/records/DecryptedTextCache.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class AppServices;
class PassItem;

// The search behind the menu-bar extra and Quick Access: the typed query, the opened texts it
// searched, and the few logins it finds, each with the fields a hit row shows and copies. Nothing
// typed or opened outlives a lock. The records are passed in on each call and never kept. Main
// thread only.
class MenuBarViewModel : public QObject
{
    Q_OBJECT
public:
    using Items = std::vector<std::shared_ptr<PassItem>>;

    static constexpr int maximumResults = 6;

    struct Result
    {
        // The login's id.
        QUuid id;
        // The service as the hit names it.
        QString service;
        // The service as stored: it chooses the logo.
        QString rawService;
        QString username;
        std::shared_ptr<PassItem> item;
        // The login has a two-factor account that opens: the hit shows and copies its code.
        bool hasCode = false;
    };

    enum class CopyKind
    {
        username,
        password,
        code,
    };

    explicit MenuBarViewModel(QObject* parent = nullptr);
    ~MenuBarViewModel() override;

    const QString& query() const { return m_query; }
    // Announces `queryChanged` only when the text differs.
    void setQuery(const QString& query);

    // Opened field texts of the search; for tests and for the hosts that read through it.
    DecryptedTextCache& textCache() { return m_textCache; }

    // The first `maximumResults` live logins, in the order given, whose service, nickname or
    // username contains the query (trimmed of spaces and tabs, any case). An empty query finds
    // nothing and opens nothing.
    std::vector<Result> results(const Items& items);

    // The hit's two-factor account, opened once per sealed value; none when it has none that opens.
    std::optional<TOTPAccount> totpAccount(const Result& result);

    // Puts the hit's username, password or current code on the clipboard under "<service> · <word>"
    // and shows the toast. False when nothing was copied: a field that does not open (the toast
    // says so) or a code for a hit without an account (silently). The host finishes only on true.
    bool copy(CopyKind kind, const Result& result, AppServices& services);

signals:
    void queryChanged();

private:
    bool matches(const PassItem& item, const QString& query);
    const ServiceNameMatcher::Prepared& catalogue();

    QString m_query;
    DecryptedTextCache m_textCache;
    PassItemTOTPCache m_accounts;
    std::unique_ptr<ServiceNameMatcher::Prepared> m_catalogue;
};
