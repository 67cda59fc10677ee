/*
 * Checks that a writer which appends JSON text directly produces the same bytes as building a tree
 * and encoding it. The first test feeds the same values to both in the same order and compares the
 * results at the end. The second shows that pieces written by separate writers can be joined into
 * one array. In both, the calls must nest properly: a key before each value in an object, and an
 * end for every begin.
 */
#include "common/JsonWriter.h"

#include "common/Json.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Returns U+0000 to U+001F, the characters JSON requires to be escaped, followed by U+007F, which
// needs no escape and so tests the upper edge.
QString everyControlCharacter()
{
    QString text;
    for (char16_t c = 0; c < 0x20; ++c)
        text.append(QChar(c));
    return text + QChar(0x7F);
}

// Stored files written by the writer must stay byte for byte what the tree encoder wrote.
TEST(JsonWriter, WritesWhatEncodeWritesForTheSameValue)
{
    // The texts aim at places where a block-wise escaper can slip: characters that need escapes,
    // wide characters, broken surrogate pairs, and a long run of two-byte letters followed by
    // 10,000 quotes that each double in size.
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("quote \" backslash \\ slash / end"),
        everyControlCharacter(),
        QStringLiteral("Übung ½ € 中文 😀 ﬃ"),
        QString(QChar(0xD800)) + QStringLiteral("lone high surrogate first"),
        QStringLiteral("lone low surrogate in ") + QChar(0xDC00) + QStringLiteral("the middle"),
        QStringLiteral("high then letter ") + QChar(0xD83D) + QStringLiteral("x"),
        QStringLiteral("lone high surrogate last") + QChar(0xD83D),
        QString(70'000, QChar(u'é')) + QStringLiteral("\n") + QString(10'000, QChar(u'"')),
        // Escapes and wide characters inside and across the blocks that the fast path takes.
        QStringLiteral("0123456\"89abcdef0123456789abcde\\0123456789abcdef\x01") + QStringLiteral("0123456789ab")
            + QChar(0xFEFF) + QStringLiteral("cdef0123456789abcdef😀0123456789abcde/"),
    };
    // The smallest value has no positive counterpart in 64 bits, so writing it by negating first
    // would overflow.
    const qint64 integers[] = { 0, 1, -1, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min() };
    const QUuid id = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));

    // A small first guess, so that the buffer grows several times on the way.
    JsonWriter writer(16);
    Json::Value tree = Json::Value::object();
    writer.beginObject();
    writer.key("list");
    writer.beginArray();
    Json::Value list = Json::Value::array();
    for (const QString& text : texts) {
        writer.beginObject();
        writer.put("text", text);
        // Must write neither key nor comma; a stray comma would break the object right here.
        writer.put("absent", std::optional<QString>());
        writer.put("present", std::optional<QString>(text));
        // Takes text that is already UTF-8, yet has to escape it just as put does for a QString.
        writer.putUtf8("utf8", text.toUtf8());
        writer.endObject();
        Json::Value object = Json::Value::object();
        Json::put(object, "text", text);
        Json::put(object, "absent", std::optional<QString>());
        Json::put(object, "present", std::optional<QString>(text));
        // A lone surrogate's UTF-8 is the '?' the tree also writes for it.
        Json::put(object, "utf8", text);
        list.push_back(std::move(object));
    }
    writer.endArray();
    // The tree is still empty at this point, so "list" becomes its first key, as it is in the
    // writer. Key order is part of the bytes compared below.
    tree["list"] = std::move(list);
    for (const qint64 integer : integers) {
        const std::string name = "n" + std::to_string(integer);
        writer.put(name, integer);
        Json::put(tree, name.c_str(), integer);
    }
    writer.put("id", id);
    Json::put(tree, "id", id);
    writer.put("nil", QUuid());
    Json::put(tree, "nil", QUuid());
    // Containers closed straight after opening must leave the comma logic right for whatever
    // follows them.
    writer.key("empty object");
    writer.beginObject();
    writer.endObject();
    writer.key("empty array");
    writer.beginArray();
    writer.endArray();
    tree["empty object"] = Json::Value::object();
    tree["empty array"] = Json::Value::array();
    writer.endObject();

    const QByteArray expected = Json::encode(tree);
    EXPECT_EQ(writer.text(), expected);
    // Equal bytes could still be equally wrong; reading them back shows that they are valid JSON
    // with the same content.
    EXPECT_EQ(Json::decode(writer.text()), tree);
}

// Slices written by separate writers and joined make the array one writer would have written.
TEST(JsonWriter, ElementsJoinSlicesIntoOneArray)
{
    const QStringList words = { QStringLiteral("a\"b"), QStringLiteral("ü"), QStringLiteral("c") };
    // Writes objects with no array around them. For two words the text is two objects with a comma
    // between, which is a fragment and not JSON by itself.
    const auto slice = [&](qsizetype from, qsizetype to, JsonWriter& writer) {
        for (qsizetype i = from; i < to; ++i) {
            writer.beginObject();
            writer.put("w", words[i]);
            writer.endObject();
        }
    };
    JsonWriter whole;
    whole.beginArray();
    slice(0, words.size(), whole);
    whole.endArray();

    // "empty" is never written to. It stands for a slice without elements.
    JsonWriter first, empty, rest, joined;
    slice(0, 1, first);
    slice(1, words.size(), rest);
    joined.beginArray();
    // An empty slice must add no comma, neither at the start of the array nor between two slices
    // that have content.
    joined.elements(empty.text());
    joined.elements(first.text());
    joined.elements(empty.text());
    joined.elements(rest.text());
    joined.endArray();
    EXPECT_EQ(joined.text(), whole.text());
    // The literal guards against both ways sharing the same mistake.
    EXPECT_EQ(joined.text(), QByteArrayView(R"([{"w":"a\"b"},{"w":"ü"},{"w":"c"}])"));
}

} // namespace
