#include "features/documents/DocumentsViewModel.h"

#include "common/DateStyle.h"
#include "support/DocumentStore.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QSignalSpy>

namespace {

using Kind = DocumentsViewModel::ExpiryState::Kind;

class DocumentsListTest : public DocumentStoreTest
{
protected:
    // The names of each section, as "id: title: name, name".
    QStringList shown(const SidebarSelection& selection)
    {
        QStringList out;
        for (const auto& section :
             model.sections(context().fetch<DocumentItem>(), context().fetch<DocumentGroup>(), selection)) {
            QStringList names;
            for (const auto& item : section.items)
                names.append(model.kindTitle(*item));
            const QString id = section.id.size() == 36 ? QStringLiteral("<group>") : section.id;
            out.append(id + QStringLiteral(": ") + section.title + QStringLiteral(": ")
                       + names.join(QStringLiteral(", ")));
        }
        return out;
    }

    DocumentsViewModel model { center };
};

const SidebarSelection vault = SidebarSelection::vault(VaultSection::documents);
const SidebarSelection trash = SidebarSelection::trash(VaultSection::documents);
const SidebarSelection ungrouped = SidebarSelection::ungrouped(VaultSection::documents);

} // namespace

TEST_F(DocumentsListTest, ExpiryIsCountedInCalendarDaysFromToday)
{
    const QDate april10(2030, 4, 10);
    const struct
    {
        const char* name;
        Timestamp now;
        QString expiry;
        Kind kind;
        qint64 days;
    } cases[] = {
        { "today", at(april10, QTime(12, 0)), "2030-04-10", Kind::soon, 0 },
        { "in 60 days", at(april10, QTime(12, 0)), "2030-06-09", Kind::soon, 60 },
        { "in 61 days", at(april10, QTime(12, 0)), "2030-06-10", Kind::valid, 61 },
        { "yesterday", at(april10, QTime(12, 0)), "2030-04-09", Kind::expired, -1 },
        { "tomorrow, late in the evening", at(april10, QTime(23, 30)), "2030-04-11", Kind::soon, 1 },
        // Summer time starts on 31 March 2030: these two days are 47 hours.
        { "across the change of clocks", at(QDate(2030, 3, 30), QTime(0, 30)), "2030-04-01", Kind::soon, 2 },
        { "garbage", at(april10, QTime(12, 0)), "no date here", Kind::none, 0 },
        { "no expiry date", at(april10, QTime(12, 0)), "", Kind::none, 0 },
    };
    for (const auto& c : cases) {
        Clock::setFixedNow(c.now);
        const auto item = add({ .name = QStringLiteral("Doc"), .expiry = c.expiry });
        const auto state = model.expiryState(*item);
        EXPECT_EQ(state.kind, c.kind) << c.name;
        EXPECT_EQ(state.daysLeft, c.days) << c.name;
        if (c.kind != Kind::none) {
            EXPECT_EQ(state.date, QDate::fromString(c.expiry, Qt::ISODate)) << c.name;
        }
    }
}

TEST_F(DocumentsListTest, TheRowLineShowsTheExpiryAndThePageCount)
{
    const auto expired = add({ .name = QStringLiteral("Old"), .expiry = QStringLiteral("2030-01-31") });
    const auto valid = add({ .name = QStringLiteral("New"),
                             .expiry = QStringLiteral("2035-12-01"),
                             .pages = { QSize(10, 10), QSize(10, 10), QSize(10, 10) } });
    const auto undated = add({ .name = QStringLiteral("Card"),
                               .expiry = QStringLiteral("whenever"),
                               .pages = { QSize(10, 10), QSize(10, 10) } });

    EXPECT_EQ(model.detailLine(*expired),
              QStringLiteral("Expired ") + DateStyle::abbreviated(QDate(2030, 1, 31)) + QStringLiteral(" · 1 page"));
    EXPECT_EQ(model.detailLine(*valid),
              QStringLiteral("Expires ") + DateStyle::abbreviated(QDate(2035, 12, 1)) + QStringLiteral(" · 3 pages"));
    EXPECT_EQ(model.detailLine(*undated), QStringLiteral("2 pages"));
}

TEST_F(DocumentsListTest, ADocumentIsTitledByItsNameOrElseByItsKind)
{
    const auto named = add({ .name = QStringLiteral("Family passport") });
    const auto unnamed = add({ .name = QString(), .kind = QStringLiteral("ID Card") });
    const auto unknownKind = add({ .name = QString(), .kind = QStringLiteral("Visa") });
    const auto foreign = add({ .name = QStringLiteral("x"), .kind = QStringLiteral("Driving Licence") });
    foreign->encryptedName = encryptData(QByteArray("Sealed elsewhere"), SymmetricKey::random());

    EXPECT_EQ(model.kindTitle(*named), QStringLiteral("Family passport"));
    EXPECT_EQ(model.kindTitle(*unnamed), QStringLiteral("ID Card"));
    EXPECT_EQ(model.kindTitle(*unknownKind), QStringLiteral("Passport"));
    EXPECT_EQ(model.kindTitle(*foreign), QStringLiteral("Driving Licence"));

    // The opened names go with the key, and come back with it.
    const auto key = currentVaultKey.load();
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_EQ(model.kindTitle(*named), QStringLiteral("Passport"));
    currentVaultKey.store(*key);
    EXPECT_EQ(model.kindTitle(*named), QStringLiteral("Family passport"));
}

TEST_F(DocumentsListTest, TheVaultIsGroupedInTheGroupsOrderWithOtherLast)
{
    EXPECT_EQ(shown(vault), QStringList()) << "no documents, no sections";
    add({ .name = QStringLiteral("Loose B"), .order = 7 });
    add({ .name = QStringLiteral("Loose A"), .order = 1 });
    EXPECT_EQ(shown(vault), QStringList({ "ungrouped: : Loose A, Loose B" })) << "alone, so untitled";

    const auto work = addGroup(QStringLiteral("Work"), 2);
    const auto home = addGroup(QStringLiteral("Home"), 1);
    const auto empty = addGroup(QStringLiteral("Empty"), 0);
    add({ .name = QStringLiteral("Visa"), .group = work, .order = 5 });
    add({ .name = QStringLiteral("Badge"), .group = work, .order = 3 });
    add({ .name = QStringLiteral("Same order, added later"), .group = work, .order = 3 });
    add({ .name = QStringLiteral("Licence"), .group = home, .order = 4 });
    add({ .name = QStringLiteral("Gone"), .group = empty, .order = 9, .deletedAt = Clock::now() });

    const auto sections = model.sections(context().fetch<DocumentItem>(), context().fetch<DocumentGroup>(), vault);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].id, UuidText::format(home->id)) << "upper-case identifier text";
    EXPECT_EQ(shown(vault),
              QStringList({ "<group>: Home: Licence", "<group>: Work: Badge, Same order, added later, Visa",
                            "ungrouped: Other: Loose A, Loose B" }));

    // Any other selection is one section "all", also when it is empty.
    EXPECT_EQ(shown(SidebarSelection::group(VaultSection::documents, UuidText::format(work->id))),
              QStringList({ "all: : Badge, Same order, added later, Visa" }));
    EXPECT_EQ(shown(SidebarSelection::group(VaultSection::documents, UuidText::format(empty->id))),
              QStringList({ "all: : " }));
    EXPECT_EQ(shown(ungrouped), QStringList({ "all: : Loose A, Loose B" }));
    EXPECT_EQ(shown(trash), QStringList({ "all: : Gone" }));
}

TEST_F(DocumentsListTest, RecentlyDeletedIsOrderedLikeEverywhereElse)
{
    add({ .name = QStringLiteral("Live") });
    add({ .name = QStringLiteral("Deleted last"), .order = 1, .deletedAt = at(QDate(2030, 4, 9), QTime(8, 0)) });
    add({ .name = QStringLiteral("Deleted first"), .order = 2, .deletedAt = at(QDate(2030, 3, 1), QTime(8, 0)) });
    EXPECT_EQ(shown(trash), QStringList({ "all: : Deleted last, Deleted first" }));
    EXPECT_EQ(shown(vault), QStringList({ "ungrouped: : Live" }));
}

TEST_F(DocumentsListTest, SearchLooksAtNameNumberAndTheKindsEnglishName)
{
    add({ .name = QStringLiteral("Family"), .idNumber = QStringLiteral("L898902C3"), .order = 0 });
    add({ .name = QStringLiteral("Work badge"), .kind = QStringLiteral("ID Card"), .order = 1 });
    add({ .name = QStringLiteral("Old"), .kind = QStringLiteral("Visa"), .order = 2 });
    add({ .name = QStringLiteral("Trashed passport"), .order = 3, .deletedAt = Clock::now() });

    const struct
    {
        QString query;
        QStringList names;
    } cases[] = {
        { QStringLiteral(" \t "), { "Family", "Work badge", "Old" } },
        { QStringLiteral("  FAMILY\t"), { "Family" } },
        { QStringLiteral("l898"), { "Family" } },
        { QStringLiteral("passport"), { "Family", "Old" } },
        { QStringLiteral("id card"), { "Work badge" } },
        { QStringLiteral("family\n"), {} },
    };
    for (const auto& c : cases) {
        model.setSearchText(c.query);
        QStringList names;
        for (const auto& section :
             model.sections(context().fetch<DocumentItem>(), context().fetch<DocumentGroup>(), vault)) {
            for (const auto& item : section.items)
                names.append(model.kindTitle(*item));
        }
        EXPECT_EQ(names, c.names) << c.query.toStdString();
    }
}

TEST_F(DocumentsListTest, TogglingASectionTwiceLeavesItAsItWas)
{
    QSignalSpy changed(&model, &DocumentsViewModel::collapsedSectionsChanged);
    model.toggleSection(QStringLiteral("ungrouped"));
    EXPECT_EQ(model.collapsedSections(), QSet<QString>({ "ungrouped" }));
    model.toggleSection(QStringLiteral("ungrouped"));
    EXPECT_TRUE(model.collapsedSections().isEmpty());
    EXPECT_EQ(changed.count(), 2);
}
