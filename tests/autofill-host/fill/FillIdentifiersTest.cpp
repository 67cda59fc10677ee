/*
 * Checks how the sites to fill for are derived from a window title and an optional address. A
 * non-blank address is used alone; otherwise the words of the title that read as host names are
 * collected, in lower case and without duplicates. The result may be empty.
 */
#include "autofill-host/fill/FillIdentifiers.h"

#include <gtest/gtest.h>

namespace {

using Type = CredentialServiceIdentifier::Type;

CredentialServiceIdentifier domain(const char* name)
{
    return { QString::fromUtf8(name), Type::domain };
}

TEST(FillIdentifiersTest, TheTitlesWebsiteWordsOrTheAddressGiven)
{
    struct Row
    {
        const char* name;
        const char* title;
        std::optional<QString> url;
        QList<CredentialServiceIdentifier> expected;
    };
    const Row rows[] = {
        { "a site after a dash", "Sign in - accounts.example.com", std::nullopt, { domain("accounts.example.com") } },
        { "no word reads as a site", "Codehost \u00b7 Where software is built", std::nullopt, {} },
        { "several, each once, in order",
          "mail.example.org | Inbox (shop.example.net) \u2014 mail.example.org, login.example.com",
          std::nullopt,
          { domain("mail.example.org"), domain("shop.example.net"), domain("login.example.com") } },
        { "normalised", "Welcome to Example.COM.", std::nullopt, { domain("example.com") } },
        { "an address in the title",
          "https://Bank.example/login?next=1 \u2013 Browser",
          std::nullopt,
          { domain("bank.example") } },
        { "words that are no site",
          "[::1] a..b -x.example user@host.example \u00ab\u00bb v2 \u2014",
          std::nullopt,
          {} },
        { "no title", "", std::nullopt, {} },
        { "the address given wins",
          "Sign in - accounts.example.com",
          QStringLiteral(" https://example.net/a "),
          { { QStringLiteral("https://example.net/a"), Type::url } } },
        { "an empty address counts for nothing",
          "accounts.example.com",
          QStringLiteral(" "),
          { domain("accounts.example.com") } },
    };
    // The titles are narrow literals with characters such as the dash outside ASCII, hence the
    // decoding from UTF-8.
    for (const Row& row : rows)
        EXPECT_EQ(fillServiceIdentifiers(QString::fromUtf8(row.title), row.url), row.expected) << row.name;
}

} // namespace
