/*
 * Fixes the JSON wire form of the drag records, along with the equality, edge naming and title
 * lookup they use. Values go out through toJson() and Json::encode() and are compared byte for
 * byte, so key order and number format are part of the contract; they come back through
 * Json::decode() and fromJson(). Malformed text must end in a JsonError rather than a partly
 * filled record. The tests build their own values and can run in any order; the last one changes
 * application-wide state and restores it.
 */
#include "services/link/wire/LinkDragItem.h"
#include "services/link/wire/LinkDragPosition.h"
#include "services/link/wire/LinkRemoteDrag.h"
#include "support/ErrorMatchers.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
namespace dragrecords {

using Kind = LinkItemSelection::Kind;
// Inside this namespace the name hides any global nan() function that <cmath> brings in.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(LinkDragRecordsTest, ItemsAreWrittenWithOnlyTheFieldsTheyHaveAndReadBack)
{
    // An unset optional leaves its key out, while a set but empty one is written as "". The last
    // row therefore has to keep both "group" and "preview".
    const struct
    {
        LinkDragItem item;
        const char* json;
    } cases[] = {
        { { Kind::photo, "Sea", std::nullopt, std::nullopt }, R"({"kind":"photo","title":"Sea"})" },
        { { Kind::note, "", std::nullopt, std::nullopt }, R"({"kind":"note","title":""})" },
        // Bytes whose Base64 needs "+", "/" and padding.
        { { Kind::password, "Mail", QString("Work"), QByteArray("\xfb\xff\xbf\x01", 4) },
          R"({"kind":"password","title":"Mail","group":"Work","preview":"+/+/AQ=="})" },
        { { Kind::audio, "Memo ✓", QString(""), QByteArray() },
          R"({"kind":"audio","title":"Memo ✓","group":"","preview":""})" },
    };
    for (const auto& c : cases) {
        const QByteArray written = Json::encode(c.item.toJson());
        EXPECT_EQ(written, QByteArray(c.json));
        // Reading back must also keep unset apart from empty, since equality tells them apart.
        EXPECT_EQ(LinkDragItem::fromJson(Json::decode(written)), c.item) << c.json;
    }
}

TEST(LinkDragRecordsTest, ItemDecoding)
{
    // Keys may come in any order, unknown ones such as "x" are skipped, and null for an optional
    // field reads as unset.
    const LinkDragItem read = LinkDragItem::fromJson(
        Json::decode(R"({"preview":null,"x":[1],"group":null,"title":"Sea","kind":"document"})"));
    EXPECT_EQ(read, (LinkDragItem { Kind::document, "Sea", std::nullopt, std::nullopt }));

    // Kinds match case-sensitively, and the required title may be empty but not null. Base64 is
    // strict: "AAE" lacks its padding and "-_8=" uses the URL-safe alphabet, so both fail instead
    // of being decoded leniently.
    for (const char* refused : {
             R"({"kind":"Photo","title":"Sea"})",
             R"({"kind":"folder","title":"Sea"})",
             R"({"title":"Sea"})",
             R"({"kind":"photo"})",
             R"({"kind":"photo","title":null})",
             R"({"kind":"photo","title":5})",
             R"({"kind":"photo","title":"","group":3})",
             R"({"kind":"photo","title":"","preview":"AAE"})",
             R"({"kind":"photo","title":"","preview":"-_8="})",
             R"({"kind":"photo","title":"","preview":"not base64!"})",
             R"({"kind":"photo","title":"","preview":[1]})",
             R"(["photo","Sea"])",
         })
        EXPECT_THROW(LinkDragItem::fromJson(Json::decode(refused)), Json::JsonError) << refused;
}

TEST(LinkDragRecordsTest, PositionsAreWrittenAsNumbersAndReadWhateverTheirForm)
{
    // These fractions are exact in binary, so the short decimal text and the exact comparison
    // after reading back both hold.
    const LinkDragPosition position { LinkEdge::top, 0.25, 0.5, 0.125 };
    const QByteArray written = Json::encode(position.toJson());
    EXPECT_EQ(written, R"({"edge":"top","progress":0.25,"along":0.5,"crossed":0.125})");
    EXPECT_EQ(LinkDragPosition::fromJson(Json::decode(written)), position);
    EXPECT_EQ(Json::encode(LinkDragPosition { LinkEdge::bottom, 0.75, 0.5, std::nullopt }.toJson()),
              R"({"edge":"bottom","progress":0.75,"along":0.5})");

    // Integers and exponents are equally good numbers: 1 reads as 1.0 and 2.5e-1 as 0.25. Progress
    // is not clamped to 0..1, as -3 comes back unchanged.
    const struct
    {
        const char* json;
        LinkDragPosition expected;
    } accepted[] = {
        { R"({"edge":"left","progress":1,"along":0})", { LinkEdge::left, 1.0, 0.0, std::nullopt } },
        { R"({"crossed":null,"along":2.5e-1,"progress":-3,"edge":"right","x":"y"})",
          { LinkEdge::right, -3.0, 0.25, std::nullopt } },
        { R"({"edge":"bottom","progress":0,"along":1,"crossed":1})", { LinkEdge::bottom, 0.0, 1.0, 1.0 } },
    };
    for (const auto& c : accepted)
        EXPECT_EQ(LinkDragPosition::fromJson(Json::decode(c.json)), c.expected) << c.json;

    // Neither a quoted number nor a boolean is converted. 1e400 is valid JSON grammar but exceeds
    // the largest double, about 1.8e308, so it must fail rather than become infinity.
    for (const char* refused : {
             R"({"edge":"left","progress":1})",
             R"({"edge":"middle","progress":1,"along":0})",
             R"({"edge":"Left","progress":1,"along":0})",
             R"({"progress":1,"along":0})",
             R"({"edge":"left","progress":"0.5","along":0})",
             R"({"edge":"left","progress":1,"along":0,"crossed":true})",
             R"({"edge":"left","progress":1e400,"along":0})",
         })
        EXPECT_THROW(LinkDragPosition::fromJson(Json::decode(refused)), Json::JsonError) << refused;
}

TEST(LinkDragRecordsTest, NumbersThatAreNotFiniteAreNeverWritten)
{
    // One field at a time is not finite, so a check missing for any of the three shows up. JSON
    // has no notation for these values.
    for (const LinkDragPosition& position : {
             LinkDragPosition { LinkEdge::left, nan, 0, 0 },
             LinkDragPosition { LinkEdge::left, 0, infinity, 0 },
             LinkDragPosition { LinkEdge::left, 0, 0, -infinity },
         })
        EXPECT_TRUE(
            throwsCase<Json::JsonError>([&] { Json::encode(position.toJson()); }, Json::JsonError::nonFiniteNumber));
}

TEST(LinkDragRecordsTest, Equality)
{
    const LinkDragPosition position { LinkEdge::left, 0.5, 0.5, std::nullopt };
    EXPECT_EQ(position, (LinkDragPosition { LinkEdge::left, 0.5, 0.5, std::nullopt }));
    EXPECT_NE(position, (LinkDragPosition { LinkEdge::left, 0.6, 0.5, std::nullopt }));
    // A crossed value of 0.0 is still a value and differs from none.
    EXPECT_NE(position, (LinkDragPosition { LinkEdge::left, 0.5, 0.5, 0.0 }));
    // NaN is unequal to itself, and the record's equality follows that, so such a position does
    // not even equal itself.
    const LinkDragPosition notANumber { LinkEdge::left, nan, 0.5, std::nullopt };
    EXPECT_FALSE(notANumber == notANumber);

    const LinkDragItem item { Kind::photo, "Sea", std::nullopt, std::nullopt };
    // A null QByteArray or QString inside the optional still counts as set, so it differs from
    // std::nullopt.
    EXPECT_NE(item, (LinkDragItem { Kind::photo, "Sea", std::nullopt, QByteArray() }));
    EXPECT_NE(item, (LinkDragItem { Kind::photo, "Sea", QString(), std::nullopt }));

    const LinkRemoteDrag drag { item, std::nullopt, LinkRemoteDrag::Phase::dragging };
    EXPECT_EQ(drag, (LinkRemoteDrag { item, std::nullopt, LinkRemoteDrag::Phase::dragging }));
    EXPECT_NE(drag, (LinkRemoteDrag { item, position, LinkRemoteDrag::Phase::dragging }));
    EXPECT_NE(drag, (LinkRemoteDrag { item, std::nullopt, LinkRemoteDrag::Phase::dropped }));
}

TEST(LinkDragRecordsTest, EdgesByTheirExactRawValues)
{
    QStringList raw;
    for (const LinkEdge edge : allLinkEdges) {
        raw.append(linkEdgeRawValue(edge));
        EXPECT_EQ(linkEdgeFromRawValue(raw.last()), edge);
        // An edge hashes like its raw string under the same seed; 7 is just a sample seed.
        EXPECT_EQ(qHash(edge, 7), qHash(raw.last(), 7));
    }
    // The order of allLinkEdges is checked here too, not just its contents.
    EXPECT_EQ(raw, (QStringList { "left", "right", "top", "bottom" }));
    // Lookup neither folds case nor trims spaces, and an unknown text gives an empty result
    // instead of a default edge.
    for (const QString text : { "Left", "middle", "", " top" })
        EXPECT_FALSE(linkEdgeFromRawValue(text)) << text.toStdString();
}

// Answers for the kind titles only, in capitals.
class CapitalTitles : public QTranslator
{
public:
    // A QTranslator with no loaded file reports itself empty; this one computes its answers, so it
    // must say otherwise.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // A null string tells Qt that this translator has no entry, so lookup moves on and finally
        // falls back to the source text.
        return qstrcmp(context, "LinkItemSelection") == 0 ? QString::fromUtf8(source).toUpper() : QString();
    }
};

TEST(LinkDragRecordsTest, KindTitlesAreLocalized)
{
    QStringList titles;
    for (const Kind kind : LinkItemSelection::allKinds)
        titles.append(LinkItemSelection::title(kind));
    EXPECT_EQ(titles, (QStringList { "Password", "Note", "Document", "Photo", "Audio" }));

    CapitalTitles translator;
    QCoreApplication::installTranslator(&translator);
    // Taken while the translator is installed. The same title was read untranslated above, so this
    // also shows that title() looks the text up on each call instead of caching it. Removing the
    // translator afterwards keeps capitals out of later tests.
    const QString translated = LinkItemSelection::title(Kind::document);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(translated, "DOCUMENT");
}

} // namespace dragrecords
} // namespace
