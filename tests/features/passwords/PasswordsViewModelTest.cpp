/*
 * Checks how the passwords view model groups, orders and filters logins, and how it changes them
 * in the store. The tests write encrypted logins to a store, fetch them back and hand them to the
 * model, which takes its items and groups from the caller. Sections are mostly compared in one
 * text form, so a single check covers ids, titles, members and order. Two pieces of state live
 * outside the model: the current vault key, without which sealed fields do not open, and the lock
 * event, which empties the model's text cache.
 */
#include "features/passwords/PasswordsViewModel.h"

#include "common/UuidText.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "support/PasswordStore.h"
#include "vault/crypto/AesGcm.h"

#include <QSignalSpy>

namespace {

// GoogleTest builds a new fixture, and with it a new model, for each test, so no search text,
// selection or error message carries over from one test to the next.
class PasswordsViewModelTest : public PasswordStoreTest
{
protected:
    // The services of each section, as "id: title: service, service".
    QStringList shown(const SidebarSelection& selection)
    {
        QStringList out;
        // Items and groups are fetched again on each call, so the result follows the context as it
        // is at that moment, unsaved inserts included.
        for (const auto& section :
             model.sections(context().fetch<PassItem>(), context().fetch<PassGroup>(), selection)) {
            QStringList services;
            for (const auto& item : section.items)
                services.append(model.decryptedService(*item));
            // A UUID in hyphenated text has 36 characters, while the fixed ids "ungrouped",
            // "trash" and "group" are shorter. Random group ids therefore become one placeholder
            // that an expected list can spell out.
            const QString id = section.id.size() == 36 ? QStringLiteral("<group>") : section.id;
            out.append(id + QStringLiteral(": ") + section.title + QStringLiteral(": ")
                       + services.join(QStringLiteral(", ")));
        }
        return out;
    }

    PasswordsViewModel model;
};

// These three selections need no group. A group selection carries the id text of a group, so the
// tests build it once that group exists.
const SidebarSelection vault = SidebarSelection::vault(VaultSection::passwords);
const SidebarSelection trash = SidebarSelection::trash(VaultSection::passwords);
const SidebarSelection ungrouped = SidebarSelection::ungrouped(VaultSection::passwords);

} // namespace

TEST_F(PasswordsViewModelTest, TheVaultIsGroupedInTheGroupsOrderWithOtherLast)
{
    EXPECT_EQ(shown(vault), QStringList()) << "no passwords, no sections";
    add({ .service = QStringLiteral("Loose"), .order = 1 });
    EXPECT_EQ(shown(vault), QStringList({ "ungrouped: : Loose" })) << "no group before it, so no title";

    // The groups are added out of order on purpose: Home (1) must come before Work (2) although
    // Work was added first. Empty (0) would lead the list if a group without live logins got a
    // section.
    const auto work = addGroup(QStringLiteral("Work"), 2);
    const auto home = addGroup(QStringLiteral("Home"), 1);
    const auto empty = addGroup(QStringLiteral("Empty"), 0);
    add({ .service = QStringLiteral("Mail"), .group = work, .order = 3 });
    add({ .service = QStringLiteral("Chat"), .group = work, .order = 5 });
    add({ .service = QStringLiteral("Bank"), .group = home, .order = 4 });
    // The group's only login is deleted, which leaves the group with nothing to show in the vault.
    add({ .service = QStringLiteral("Gone"), .group = empty, .order = 9, .deletedAt = Clock::now() });
    // A login whose group is not among those passed is in no section.
    const auto orphanGroup = std::make_shared<PassGroup>(encryptString(QStringLiteral("Elsewhere")));
    add({ .service = QStringLiteral("Orphan"), .group = orphanGroup, .order = 6 });
    // The helper passes whatever groups the context fetches, so this group has to leave the
    // context before its login counts as belonging to none of them. The login must not fall back
    // into "Other" either: that section is for logins with no group at all.
    context().remove(orphanGroup);

    // The groups are passed as Work, Home, Empty, so the model has to sort them itself. Three
    // sections remain: Home, Work and the ungrouped one.
    const auto sections = model.sections(context().fetch<PassItem>(), { work, home, empty }, vault);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].id, UuidText::format(home->id)) << "upper-case identifier text";
    EXPECT_EQ(sections[0].title, QStringLiteral("Home"));
    // Groups run from the lowest order up, but logins from the highest down: in Work, Chat (5)
    // stands above Mail (3).
    EXPECT_EQ(shown(vault),
              QStringList({ "<group>: Home: Bank", "<group>: Work: Chat, Mail", "ungrouped: Other: Loose" }));

    // A single group is listed as one untitled section with the fixed id "group". Unlike the
    // vault, which drops empty sections, this selection keeps its section when nothing matches.
    EXPECT_EQ(shown(SidebarSelection::group(VaultSection::passwords, UuidText::format(work->id))),
              QStringList({ "group: : Chat, Mail" }));
    EXPECT_EQ(shown(SidebarSelection::group(VaultSection::passwords, UuidText::format(work->id).toLower())),
              QStringList({ "group: : " }))
        << "identifiers compare exactly";
    EXPECT_EQ(shown(SidebarSelection::group(VaultSection::passwords, UuidText::format(empty->id))),
              QStringList({ "group: : " }));
    EXPECT_EQ(shown(ungrouped), QStringList({ "group: : Loose" }));
}

TEST_F(PasswordsViewModelTest, RecentlyDeletedListsTheLatestFirstAndNothingElse)
{
    // Recently Deleted has its one section even when it is empty, where an empty vault has none.
    EXPECT_EQ(shown(trash), QStringList({ "trash: : " }));
    add({ QStringLiteral("Live") });
    // The older deletion is added first, so the expected order can only come from sorting by
    // deletion date.
    add({ .service = QStringLiteral("Older"), .deletedAt = Timestamp::fromUnixSeconds(1000) });
    add({ .service = QStringLiteral("Newer"), .deletedAt = Timestamp::fromUnixSeconds(2000) });
    EXPECT_EQ(shown(trash), QStringList({ "trash: : Newer, Older" }));
    EXPECT_EQ(shown(vault), QStringList({ "ungrouped: : Live" }));
    EXPECT_EQ(shown(ungrouped), QStringList({ "group: : Live" }));
}

TEST_F(PasswordsViewModelTest, SectionsMadeInPartsAreThoseOfTheWholeList)
{
    const auto work = addGroup(QStringLiteral("Work"), 2);
    const auto home = addGroup(QStringLiteral("Home"), 1);
    const auto left = addGroup(QStringLiteral("Left out"), 3);
    // Orders and deletion dates that neither follow the rows nor differ from each other.
    for (int i = 0; i < 40; ++i) {
        // Each value of i % 4 gets ten logins. Those in the fourth group test the case of a group
        // that is not passed on: they belong to no section of the vault.
        const std::shared_ptr<PassGroup> groups[] = { work, home, nullptr, left };
        // The order i * 7 % 11 runs over 0 to 10 and repeats, so logins 0, 11, 22 and 33 all get
        // 0. Eight logins are deleted (2, 7, 12 and so on), with only three different dates among
        // them, so ties occur in the trash as well.
        add({ .service = QStringLiteral("Login %1").arg(i),
              .group = groups[i % 4],
              .order = i * 7 % 11,
              .deletedAt = i % 5 == 2 ? std::optional(Timestamp::fromUnixSeconds(1000.0 * (i % 3))) : std::nullopt });
    }
    // Not saved yet: fetch gives them after the stored ones.
    for (const qint64 order : { 3, 12 }) {
        auto fresh = std::make_shared<PassItem>(encryptString(QStringLiteral("Fresh")), encryptString(QString()), "u",
                                                "p", "n");
        // Order 3 ties with Login 24, which is also in Work (24 * 7 % 11 = 3), while 12 lies above
        // every stored login. The unsaved ones must therefore be merged into place, not just
        // appended.
        fresh->order = order;
        fresh->group = order == 3 ? work : nullptr;
        context().insert(fresh);
    }
    const auto inserted = context().fetchInserted<PassItem>();
    auto stored = context().fetch<PassItem>();
    // The unsaved logins come last in the fetch, so cutting off as many as were inserted leaves
    // just the stored ones.
    stored.resize(stored.size() - inserted.size());
    // The parts are handed over from the last row to the first, while the whole-list call gets
    // them in fetch order. Both have to give the same sections, ties included.
    std::reverse(stored.begin(), stored.end());
    const std::vector<std::shared_ptr<PassGroup>> passed = { work, home };

    for (const QString& search : { QString(), QStringLiteral("login 1") }) {
        // The search has to be set before the parts are begun, because they are tied to the search
        // that was in force at that point.
        model.setSearchText(search);
        for (const auto& selection : { vault, trash, ungrouped,
                                       SidebarSelection::group(VaultSection::passwords, UuidText::format(work->id)) }) {
            // With 40 stored logins these sizes give 40 parts, ten parts, an uneven 15, 15 and 10,
            // and a single part.
            for (const std::size_t partSize : { std::size_t(1), std::size_t(4), std::size_t(15), stored.size() }) {
                SCOPED_TRACE(testing::Message() << search.toStdString() << " / kind " << int(selection.kind())
                                                << " / parts of " << partSize);
                PasswordsViewModel::SectionsInParts parts(model, selection);
                for (std::size_t first = 0; first < stored.size(); first += partSize) {
                    // The end is held to the size of the list, as the last part may be short: with
                    // parts of 15 the third one runs from 30 to 40, not 45.
                    const auto end
                        = stored.begin() + static_cast<std::ptrdiff_t>(std::min(first + partSize, stored.size()));
                    parts.addStored({ stored.begin() + static_cast<std::ptrdiff_t>(first), end });
                }
                EXPECT_TRUE(parts.isCurrent());
                // The unsaved logins and the groups are supplied only at the end, after all stored
                // parts are in.
                EXPECT_EQ(parts.finish(inserted, passed),
                          model.sections(context().fetch<PassItem>(), passed, selection));
            }
        }
    }
    PasswordsViewModel::SectionsInParts parts(model, vault);
    model.setSearchText(QStringLiteral("fresh"));
    EXPECT_FALSE(parts.isCurrent()) << "filtered by another search";
}

TEST_F(PasswordsViewModelTest, SearchLooksAtServiceNicknameAndUsernameOnly)
{
    auto note = add(
        { .service = QStringLiteral("Notes"), .username = QStringLiteral("n"), .password = QStringLiteral("hunter2") });
    // The note is changed after the login was added, so it takes the save below to store it.
    note->encryptedNote = encryptString(QStringLiteral("pin is zebra"));
    add({ .service = QStringLiteral("GitHub"), .username = QStringLiteral("octo") });
    add({ .service = QStringLiteral("Bank"), .nickname = QStringLiteral("Savings") });
    add({ .service = QStringLiteral("Trashed GitHub"), .deletedAt = Clock::now() });
    context().save();

    // Spaces and tabs around a query are ignored, and one made only of them filters nothing. A
    // line break is not trimmed, so "hub\n" finds nothing. Matching ignores case, and passwords
    // and notes are never searched. The trashed GitHub login would match "hub" but is outside the
    // vault selection.
    const struct
    {
        QString query;
        QStringList services;
    } cases[] = {
        { QStringLiteral(" \t "), { "Notes", "GitHub", "Bank" } },
        { QStringLiteral("GITHUB"), { "GitHub" } },
        { QStringLiteral("  hub\t"), { "GitHub" } },
        { QStringLiteral("savings"), { "Bank" } },
        { QStringLiteral("OCTO"), { "GitHub" } },
        { QStringLiteral("hunter2"), {} },
        { QStringLiteral("zebra"), {} },
        { QStringLiteral("hub\n"), {} },
    };
    for (const auto& c : cases) {
        model.setSearchText(c.query);
        QStringList services;
        for (const auto& item : model.filteredItems(context().fetch<PassItem>(), vault))
            services.append(model.decryptedService(*item));
        EXPECT_EQ(services, c.services) << c.query.toStdString();
    }
}

TEST_F(PasswordsViewModelTest, SearchFindsEveryMatchPastTheCacheLimitAndAfterALock)
{
    // More searchable text than the cache keeps of opened texts: every letter must still see
    // every login, and a lock must leave nothing behind that the next search reads.
    const int count = 3000;
    // The division drops at most 2999 characters over all logins, while the extra 16 each add
    // 48000, so the padding alone comes to more characters than the limit's number.
    const QString padding(int(DecryptedTextCache::costLimit / count) + 16, u'x');
    for (int i = 0; i < count; ++i) {
        context().insert(std::make_shared<PassItem>(
            encryptString(QStringLiteral("Site %1").arg(i)), encryptString(QString()),
            encryptString(QStringLiteral("user%1 ").arg(i) + padding), encryptString(QStringLiteral("pw")),
            encryptString(QString()), std::nullopt, nullptr, Clock::now(), std::nullopt, i));
    }
    context().save();
    const auto items = context().fetch<PassItem>();

    // The results are sorted as text so that they can be compared with the expected list whatever
    // order the model returns.
    const auto found = [&](const QString& query) {
        model.setSearchText(query);
        QStringList services;
        for (const auto& item : model.filteredItems(items, vault))
            services.append(model.decryptedService(*item));
        services.sort();
        return services;
    };
    // Works out the matches from the plain texts, without the model. An empty user name query is
    // skipped because every string contains the empty string, which would make each login a match.
    const auto expected = [&](const QString& service, const QString& username) {
        QStringList services;
        for (int i = 0; i < count; ++i) {
            if (QStringLiteral("site %1").arg(i).contains(service)
                || (!username.isEmpty() && QStringLiteral("user%1 ").arg(i).contains(username)))
                services.append(QStringLiteral("Site %1").arg(i));
        }
        services.sort();
        return services;
    };
    const QStringList site12 = expected(QStringLiteral("site 12"), {});
    // No service contains the control character, so only the user name part of the condition can
    // match here.
    const QStringList user29 = expected(QStringLiteral("\x01"), QStringLiteral("user29"));
    // The matches are Site 12, then 120 to 129, then 1200 to 1299. The space in the query keeps
    // numbers such as 112 out.
    ASSERT_EQ(site12.size(), 1 + 10 + 100);
    // The second pass starts from whatever the first one left in the cache and must find the same
    // logins.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(found(QStringLiteral("Site 12")), site12);
        EXPECT_EQ(found(QStringLiteral("USER29")), user29);
        // The letter occurs in no service name, only in the padding, so finding all logins means
        // that each user name was looked at.
        EXPECT_EQ(found(QStringLiteral("x")).size(), count);
    }

    // The key goes first, so nothing that reacts to the lock event can open a text again.
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_EQ(model.textCache().count(), 0);
    EXPECT_EQ(model.textCache().searchableCost(), 0);
    // Nothing opens while locked, and what did not open is not remembered past the unlock.
    EXPECT_TRUE(found(QStringLiteral("Site 12")).isEmpty());
    currentVaultKey.store(key);
    EXPECT_EQ(found(QStringLiteral("Site 12")), site12);
    EXPECT_EQ(found(QStringLiteral("USER29")), user29);
}

TEST_F(PasswordsViewModelTest, MovingWithinASectionLeavesEveryOtherLoginInPlace)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    const auto a = add({ .service = QStringLiteral("A"), .group = work, .order = 20 });
    const auto x = add({ .service = QStringLiteral("X"), .order = 15 });
    const auto b = add({ .service = QStringLiteral("B"), .group = work, .order = 12 });
    // Deleted, so it is not in the section being moved, yet it still takes up index 3 in the whole
    // list and has to be renumbered with the rest.
    const auto t = add({ .service = QStringLiteral("T"), .group = work, .order = 11, .deletedAt = Clock::now() });
    const auto c = add({ .service = QStringLiteral("C"), .group = work, .order = 3 });
    const auto y = add({ .service = QStringLiteral("Y"), .order = 1 });

    // The bottom row of Work to its top.
    model.move({ c, a, b }, context());
    EXPECT_FALSE(model.errorMessage());
    // Moving saves by itself, so the caller has nothing left to save.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(shown(vault), QStringList({ "<group>: Work: C, A, B", "ungrouped: Other: X, Y" }));
    EXPECT_EQ(shown(trash), QStringList({ "trash: : T" }));
    // The whole list A X B T C Y holds Work's rows at 0, 2 and 4; they take C, A, B in turn, the
    // rest keep their places: C X A T B Y, numbered from the top down to 0.
    EXPECT_EQ((QList<qint64> { c->order, x->order, a->order, t->order, b->order, y->order }),
              (QList<qint64> { 5, 4, 3, 2, 1, 0 }));
}

TEST_F(PasswordsViewModelTest, TrashRestoreAndDeleteKeepTheSelectionRight)
{
    const auto first = add({ QStringLiteral("First") });
    const auto second = add({ QStringLiteral("Second") });
    QSignalSpy selectionChanged(&model, &PasswordsViewModel::selectedIDChanged);

    model.setSelectedID(first->id);
    model.moveToTrash(second, context());
    EXPECT_EQ(model.selectedID(), first->id) << "another login was trashed";
    model.moveToTrash(first, context());
    EXPECT_FALSE(model.selectedID());
    EXPECT_TRUE(first->deletedAt);

    model.setSelectedID(first->id);
    model.restore(first, context());
    EXPECT_EQ(model.selectedID(), first->id) << "restoring keeps the selection";
    EXPECT_FALSE(first->deletedAt);

    model.deletePermanently(first, context());
    EXPECT_FALSE(model.selectedID());
    // The second login is only in the trash, so it still counts as stored.
    EXPECT_EQ(context().fetch<PassItem>().size(), 1u);
    // The four signals are the first selection, its clearing by the trash, the second selection
    // and its clearing by the deletion. Trashing another login and restoring the selected one send
    // none.
    EXPECT_EQ(selectionChanged.count(), 4);

    // Emptying removes only what is in Recently Deleted, and saves.
    const auto live = add({ QStringLiteral("Live") });
    // Both logins are passed in, but only the one trashed earlier has a deletion date, so the live
    // one must survive.
    model.emptyTrash({ second, live }, context());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(context().fetch<PassItem>(), PasswordsViewModel::Items({ live }));
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(PasswordsViewModelTest, FailedChangesRollBackAndSayWhy)
{
    const auto item = add({ .service = QStringLiteral("Mail"), .order = 5 });
    add({ .service = QStringLiteral("Chat"), .order = 3 });
    model.setSelectedID(item->id);
    // From here on, saves that write a login fail, which sends each change below down its error
    // path.
    StoreSnapshot::failWritesTo(*container, "PassItem");

    model.moveToTrash(item, context());
    EXPECT_FALSE(item->deletedAt) << "rolled back";
    EXPECT_FALSE(model.selectedID()) << "cleared whether or not the save went through";
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("The changes could not be saved")));

    // The message is cleared before the next step, so that the check after it cannot pass on the
    // earlier message.
    model.setErrorMessage(std::nullopt);
    // A move that went through would number the two logins 1 and 0. The order staying at 5 shows
    // that the renumbering was undone too.
    model.move({ item }, context());
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(item->order, 5);
    EXPECT_FALSE(context().hasChanges());

    model.setErrorMessage(std::nullopt);
    model.deletePermanently(item, context());
    EXPECT_EQ(context().fetch<PassItem>().size(), 2u);
    EXPECT_TRUE(model.errorMessage());

    // The earlier message is still set here; the longer prefix checked below tells the new one
    // from it.
    model.setTOTP(TOTPAccount::parse(QStringLiteral("otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV")), *item, context());
    EXPECT_FALSE(item->encryptedTOTPURI);
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(
        model.errorMessage()->startsWith(QStringLiteral("Failed to save item: The changes could not be saved")));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(PasswordsViewModelTest, TwoFactorAccountsAreAttachedReplacedAndRemoved)
{
    const auto item = add({ QStringLiteral("Mail") });
    const TOTPAccount first = TOTPAccount::parse(QStringLiteral("otpauth://totp/A:one?secret=JBFHX9CSUMMI2IFV"));
    const TOTPAccount second = TOTPAccount::parse(QStringLiteral("otpauth://totp/B:two?secret=KRSXG5CTMVRXEZLU"));

    model.setTOTP(first, *item, context());
    EXPECT_EQ(opened(item->encryptedTOTPURI), first.uri());
    model.setTOTP(second, *item, context());
    EXPECT_EQ(opened(item->encryptedTOTPURI), second.uri());
    model.setTOTP(std::nullopt, *item, context());
    EXPECT_FALSE(item->encryptedTOTPURI);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(context().recordCounts<PassItem>("encryptedTOTPURI").total().live, 0) << "stored as no value";

    // Without a key the address cannot be sealed, so this fails before anything is stored. The key
    // is put back at once for the checks that follow.
    currentVaultKey.clear();
    model.setTOTP(first, *item, context());
    currentVaultKey.store(key);
    EXPECT_FALSE(item->encryptedTOTPURI);
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Failed to save item: ")));
}

TEST_F(PasswordsViewModelTest, DisplayTextsFollowTheirRules)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    const auto known
        = add({ .service = QStringLiteral("github"), .nickname = QStringLiteral("personal"), .group = work });
    const auto unknown = add({ .service = QStringLiteral("my bank"), .username = QStringLiteral("alice") });
    // A known service is shown in its usual spelling, while an unknown one stays as it was typed.
    EXPECT_EQ(model.displayService(*known), QStringLiteral("GitHub"));
    EXPECT_EQ(model.displayService(*unknown), QStringLiteral("my bank"));
    EXPECT_EQ(model.rowSubtitle(*known), QStringLiteral("personal"));
    EXPECT_EQ(model.rowSubtitle(*unknown), QStringLiteral("alice"));
    EXPECT_EQ(model.detailSubtitle(*known), QStringLiteral("Work · personal"));
    EXPECT_EQ(model.detailSubtitle(*unknown), QString());

    // Legacy plaintext stands in for a missing sealed service; a sealed field that does not open
    // reads as nothing.
    auto legacy = std::make_shared<PassItem>(std::nullopt, encryptData("x", SymmetricKey::random()),
                                             encryptString(QStringLiteral("bob")), encryptString(QString()),
                                             encryptString(QString()));
    legacy->service = QStringLiteral("old service");
    legacy->nickname = QStringLiteral("old nickname");
    EXPECT_EQ(model.decryptedService(*legacy), QStringLiteral("old service"));
    // The nickname was sealed with another key. The plaintext is not used in its place, as that
    // happens only when no sealed value exists, and the row subtitle then moves on to the user
    // name.
    EXPECT_EQ(model.decryptedNickname(*legacy), QString());
    EXPECT_EQ(model.rowSubtitle(*legacy), QStringLiteral("bob"));
}

TEST_F(PasswordsViewModelTest, SectionsFoldAndEditorsOpen)
{
    QSignalSpy folded(&model, &PasswordsViewModel::collapsedSectionsChanged);
    model.toggleSection(QStringLiteral("ungrouped"));
    EXPECT_TRUE(model.collapsedSections().contains(QStringLiteral("ungrouped")));
    model.toggleSection(QStringLiteral("ungrouped"));
    EXPECT_TRUE(model.collapsedSections().isEmpty());
    EXPECT_EQ(folded.count(), 2);

    const auto item = add({ QStringLiteral("Mail") });
    model.openNewEditor();
    ASSERT_TRUE(model.editorItem());
    // An editor for a new login exists but has no item, which is how it differs from no editor at
    // all.
    EXPECT_FALSE(model.editorItem()->item());
    model.openEditor(item);
    EXPECT_EQ(model.editorItem()->item(), item);
}
