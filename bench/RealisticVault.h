#pragma once

#include "vault/crypto/VaultCrypto.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContext.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Records as a user's vault holds them, with the lengths real ones have, so that benchmarks measure
// what users meet: services of 20 to 35 characters (names and web addresses), user names of about 40,
// 20-character passwords, a nickname and a note on one login in ten, a two-factor account on one in
// five, two in five in one of four groups, one in fifty in "Recently Deleted"; notes with titles of
// about 30 characters and bodies of a few lines. The same index always gives the same record.
namespace RealisticVault {

inline const QStringList& words()
{
    static const QStringList list = { "northwind", "harbour", "lantern", "orchard", "meadow",  "copper",    "summit",
                                      "river",     "granite", "willow",  "falcon",  "ember",   "cobalt",    "prairie",
                                      "beacon",    "juniper", "atlas",   "tundra",  "saffron", "quartz",    "maple",
                                      "harvest",   "pioneer", "aurora",  "cascade", "delta",   "evergreen", "fjord" };
    return list;
}

// A word picked by `i` and `salt`, spread like a hash so that neighbours differ.
inline QString word(int i, std::uint32_t salt)
{
    std::uint32_t x = std::uint32_t(i) * 2654435761u ^ (salt * 40503u + 0x9e3779b9u);
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return words()[int(x % std::uint32_t(words().size()))];
}

struct Login
{
    QString service;
    QString nickname;
    QString username;
    QString password;
    QString note;
    std::optional<QString> totpURI;
    // Index into the groups, or -1 for none.
    int group = -1;
    bool trashed = false;
};

inline Login login(int i)
{
    Login login;
    const QString name = word(i, 1) + QLatin1Char(' ') + word(i, 2);
    // Half web addresses, half names: "accounts.northwind-harbour.example", "Northwind Harbour Online 12".
    if (i % 2 == 0)
        login.service = QStringLiteral("accounts.%1-%2.example").arg(word(i, 1), word(i, 2));
    else
        login.service = name.left(1).toUpper() + name.mid(1) + QStringLiteral(" Online %1").arg(i % 97);
    if (i % 10 == 3)
        login.nickname = QStringLiteral("%1 account").arg(word(i, 3));
    login.username = QStringLiteral("%1.%2.%3@mail-%4.example.org").arg(word(i, 4), word(i, 5)).arg(i).arg(word(i, 6));
    login.password = QStringLiteral("%1-%2-%3!").arg(word(i, 7), word(i, 8)).arg(i % 9973, 4, 10, QLatin1Char('0'));
    if (i % 10 == 5)
        login.note = QStringLiteral("Security questions: first pet %1, town %2. Recovery codes kept in the "
                                    "%3 folder; renew before the end of the year.")
                         .arg(word(i, 9), word(i, 10), word(i, 11));
    if (i % 5 == 0)
        login.totpURI
            = QStringLiteral("otpauth://totp/%1:%2?secret=JBSWY3DPEHPK3PXP&issuer=%1").arg(word(i, 1), login.username);
    if (i % 5 < 2)
        login.group = i / 5 % 4;
    login.trashed = i % 50 == 7;
    return login;
}

struct NoteTexts
{
    QString title;
    QString body;
    int group = -1;
    bool trashed = false;
};

inline NoteTexts note(int i)
{
    NoteTexts note;
    note.title = QStringLiteral("%1 plans for the %2 %3").arg(word(i, 12), word(i, 13)).arg(i);
    note.body = QStringLiteral("Notes on %1 and %2, written down before the meeting.\nBring the %3 papers and ask "
                               "about the %4 schedule.\nFollow up with %5 by the end of the week.")
                    .arg(word(i, 14), word(i, 15), word(i, 16), word(i, 17), word(i, 18));
    if (i % 5 < 2)
        note.group = i / 5 % 4;
    note.trashed = i % 50 == 7;
    return note;
}

inline const char* const groupNames[] = { "Work", "Family", "Finance", "Travel" };

inline std::vector<std::shared_ptr<PassGroup>> insertPasswordGroups(ModelContext& context)
{
    std::vector<std::shared_ptr<PassGroup>> groups;
    for (const char* name : groupNames) {
        groups.push_back(std::make_shared<PassGroup>(encryptString(QString::fromLatin1(name)), Clock::now(),
                                                     static_cast<qint64>(groups.size())));
        context.insert(groups.back());
    }
    return groups;
}

// Inserts logins `first` to `first + count - 1` sealed under the current vault key; without
// groups, none is in a group. The caller saves.
inline void insertLogins(ModelContext& context, int count, const std::vector<std::shared_ptr<PassGroup>>& groups = {},
                         int first = 0)
{
    for (int i = first; i < first + count; ++i) {
        const Login l = login(i);
        std::optional<QByteArray> totp;
        if (l.totpURI)
            totp = encryptString(*l.totpURI);
        context.insert(std::make_shared<PassItem>(
            encryptString(l.service), encryptString(l.nickname), encryptString(l.username), encryptString(l.password),
            encryptString(l.note), totp,
            l.group >= 0 && !groups.empty() ? groups[std::size_t(l.group) % groups.size()] : nullptr, Clock::now(),
            l.trashed ? std::optional<Timestamp>(Clock::now()) : std::nullopt, i));
    }
}

inline std::vector<std::shared_ptr<NoteGroup>> insertNoteGroups(ModelContext& context)
{
    std::vector<std::shared_ptr<NoteGroup>> groups;
    for (const char* name : groupNames) {
        groups.push_back(std::make_shared<NoteGroup>(encryptString(QString::fromLatin1(name)), Clock::now(),
                                                     static_cast<qint64>(groups.size())));
        context.insert(groups.back());
    }
    return groups;
}

inline void insertNotes(ModelContext& context, int count, const std::vector<std::shared_ptr<NoteGroup>>& groups = {})
{
    for (int i = 0; i < count; ++i) {
        const NoteTexts n = note(i);
        context.insert(std::make_shared<Note>(
            encryptString(n.title), encryptString(n.body),
            n.group >= 0 && !groups.empty() ? groups[std::size_t(n.group) % groups.size()] : nullptr, Clock::now(),
            n.trashed ? std::optional<Timestamp>(Clock::now()) : std::nullopt, i));
    }
}

} // namespace RealisticVault
