#include "app/layout/ListSections.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct Group
{
    QUuid id = QUuid::createUuid();
    QString name;
    int order = 0;

    QString decryptedName() const { return name; }
};

struct Item
{
    QUuid id = QUuid::createUuid();
    QString name;
    std::shared_ptr<Group> group;
};

using Items = std::vector<std::shared_ptr<Item>>;
using Rows = SectionRows<Item>;

std::shared_ptr<Item> item(const QString& name, std::shared_ptr<Group> group = nullptr)
{
    return std::make_shared<Item>(Item { QUuid::createUuid(), name, std::move(group) });
}

// Each row as its section's title (headers) or its item's name.
QStringList shown(const Rows& rows)
{
    QStringList names;
    for (int index = 0; index < rows.size(); ++index)
        names.append(rows.row(index).isHeader() ? "[" + rows.sectionOf(rows.row(index)).title + "]"
                                                : rows.item(index)->name);
    return names;
}

QStringList names(const Items& items)
{
    QStringList result;
    for (const auto& each : items)
        result.append(each->name);
    return result;
}

} // namespace

TEST(ListSectionsTest, ItemsAreSplitByGroupInTheGroupsOrderWithTheUngroupedLast)
{
    const auto home = std::make_shared<Group>(Group { QUuid::createUuid(), "Home", 2 });
    const auto work = std::make_shared<Group>(Group { QUuid::createUuid(), "Work", 1 });
    const auto empty = std::make_shared<Group>(Group { QUuid::createUuid(), "Empty", 0 });
    const Items items { item("a", home), item("b"), item("c", work), item("d", home) };

    const auto sections = groupedSections(items, std::vector { home, work, empty }, "Other");
    ASSERT_EQ(sections.size(), 3u) << "a group without items has no section";
    EXPECT_EQ(sections[0].title, "Work");
    EXPECT_EQ(sections[0].id, UuidText::format(work->id));
    EXPECT_EQ(names(sections[1].items), QStringList({ "a", "d" })) << "items keep their order";
    EXPECT_EQ(sections[2].id, "ungrouped");
    EXPECT_EQ(sections[2].title, "Other");

    // Ungrouped items alone need no header.
    const auto alone = groupedSections(Items { item("b") }, std::vector { work }, "Other");
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_TRUE(alone[0].title.isEmpty());
}

TEST(ListSectionsTest, RowsShowHeadersOfTitledSectionsAndHideWhatIsFolded)
{
    const auto a = item("a"), b = item("b"), c = item("c"), d = item("d");
    const std::vector<ListSection<Item>> sections {
        { "work", "Work", { a, b } },
        { "home", "Home", { c } },
        { "ungrouped", "Other", { d } },
    };
    const Rows open(sections, {});
    EXPECT_EQ(shown(open), QStringList({ "[Work]", "a", "b", "[Home]", "c", "[Other]", "d" }));
    EXPECT_EQ(open.rowOf(c->id), 4);
    EXPECT_EQ(open.item(0), nullptr) << "a header has no item";
    EXPECT_EQ(open.item(7), nullptr);

    const Rows folded(sections, { "home" });
    EXPECT_EQ(shown(folded), QStringList({ "[Work]", "a", "b", "[Home]", "[Other]", "d" }));
    EXPECT_EQ(folded.rowOf(c->id), -1);
    EXPECT_EQ(folded.itemCount(), 4) << "folded items still count";
    EXPECT_FALSE(folded.sameRowsAs(open));

    // A section without a title has no header and cannot fold.
    const Rows untitled({ { "all", QString(), { a, b } } }, { "all" });
    EXPECT_EQ(shown(untitled), QStringList({ "a", "b" }));

    EXPECT_TRUE(Rows(sections, {}).sameRowsAs(open));
    auto renamed = sections;
    renamed[1].title = "House";
    EXPECT_FALSE(Rows(renamed, {}).sameRowsAs(open));
}

TEST(ListSectionsTest, AnItemMovesOnlyWithinItsOwnSection)
{
    const auto a = item("a"), b = item("b"), c = item("c"), d = item("d");
    // Rows: 0 [Work], 1 a, 2 b, 3 c, 4 [Other], 5 d.
    const Rows rows({ { "work", "Work", { a, b, c } }, { "ungrouped", "Other", { d } } }, {});
    const struct
    {
        std::shared_ptr<Item> dragged;
        int at;
        std::optional<QStringList> order;
    } cases[] = {
        { c, 1, QStringList { "c", "a", "b" } }, // onto the first row: to the top
        { a, 3, QStringList { "b", "a", "c" } }, // in front of c
        { a, 4, QStringList { "b", "c", "a" } }, // onto the next header: after the section's last
        { b, 2, std::nullopt }, // onto itself
        { b, 3, std::nullopt }, // in front of the next one: where it is
        { d, 1, std::nullopt }, // into another section
        { a, 6, std::nullopt }, // past the last row, which is another section's
        { d, 6, std::nullopt }, // past the last row, its own place
        { item("gone"), 1, std::nullopt }, // not listed
    };
    for (const auto& drop : cases) {
        const auto move = rows.moveTo(drop.dragged->id, drop.at);
        const auto reordered = move ? rows.reordered(*move) : std::nullopt;
        EXPECT_EQ(reordered ? std::optional(names(*reordered)) : std::nullopt, drop.order)
            << drop.dragged->name.toStdString() << " at " << drop.at;
    }
    EXPECT_FALSE(rows.moveTo(d->id, 1)) << "no drop place outside its section";
    EXPECT_TRUE(rows.moveTo(d->id, 6)) << "after the last row is inside the last section";
    // A folded section shows no rows to drag.
    EXPECT_FALSE(Rows(rows.sections(), { "work" }).moveTo(a->id, 1));
}

TEST(ListSectionsTest, MovedKeepsTheOthersInOrder)
{
    const auto a = item("a"), b = item("b"), c = item("c");
    const struct
    {
        int from;
        int to;
        std::optional<QStringList> order;
    } cases[] = {
        { 0, 3, QStringList { "b", "c", "a" } },
        { 2, 0, QStringList { "c", "a", "b" } },
        { 1, 2, std::nullopt },
        { 1, 1, std::nullopt },
        { -1, 0, std::nullopt },
        { 0, 4, std::nullopt },
    };
    for (const auto& move : cases) {
        const auto result = Rows::moved({ a, b, c }, move.from, move.to);
        EXPECT_EQ(result ? std::optional(names(*result)) : std::nullopt, move.order) << move.from << " to " << move.to;
    }
}
