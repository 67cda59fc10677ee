#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>
#include <span>
#include <string_view>

// Compact JSON written straight into one buffer, for values too large to build as a tree first.
// For the same value it writes the same bytes as Json::encode: the same escapes, text as the UTF-8
// that QString::toUtf8 gives, integers as integers. The caller keeps the nesting well formed.
// The text may hold passwords, so every buffer it outgrows is wiped, and so is the last one when
// the writer goes.
class JsonWriter
{
public:
    // `expectedSize` reserves room up front, so that a good guess never copies the text. `roomBefore`
    // and `roomAfter` bytes are kept around the text for a caller that frames it where it stands
    // (a nonce before, a tag after).
    explicit JsonWriter(qsizetype expectedSize = 0, qsizetype roomBefore = 0, qsizetype roomAfter = 0);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void value(QStringView text);
    void value(qint64 integer);

    // A key and its value; an absent optional leaves the key out, as Json::put does.
    void put(std::string_view name, QStringView text);
    void put(std::string_view name, const QString& text) { put(name, QStringView(text)); }
    void put(std::string_view name, const QUuid& uuid);
    void put(std::string_view name, qint64 integer);
    void put(std::string_view name, const std::optional<QString>& text);
    // Text given as UTF-8 that is known to be valid (it decoded without error): the same bytes as
    // for the QString it decodes to, without making that string.
    void putUtf8(std::string_view name, QByteArrayView utf8);
    // The comma-separated values that another writer wrote, as the next elements of the array being
    // written here; nothing for empty text.
    void elements(QByteArrayView values);

    // What was written so far; valid until the next write.
    QByteArrayView text() const { return { m_data + m_roomBefore, m_size }; }
    // The text with the room around it, writable; valid until the next write.
    std::span<char> framed() { return { m_data, static_cast<std::size_t>(m_roomBefore + m_size + m_roomAfter) }; }
    qsizetype roomBefore() const { return m_roomBefore; }
    qsizetype roomAfter() const { return m_roomAfter; }

private:
    // Makes room for `more` bytes of text.
    void reserve(qsizetype more);
    void separate();
    void raw(char c);
    void raw(std::string_view text);
    void string(QStringView text);
    // Bytes: each one as it is but for the escapes, which is right for ASCII and for valid UTF-8.
    void string(std::string_view text);

    void release();

    // The whole buffer: room before, text, room after, and what is not used yet.
    char* m_data = nullptr;
    qsizetype m_capacity = 0;
    bool m_mapped = false;
    qsizetype m_roomBefore;
    qsizetype m_roomAfter;
    // The text's length.
    qsizetype m_size = 0;
    bool m_needsComma = false;
};
