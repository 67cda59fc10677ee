/*
 * Walks the boxes of a HEIF file to decide whether every item that a derived image is built from
 * has a known image type. derivesOnlyFromImages() finds the meta box, then its iref and iinf
 * children, turns iinf into a table from item id to type, and looks up each target of a dimg
 * reference there. BoxReader does the reading and hands out views into the caller's bytes, so
 * nothing is copied. Data that breaks off where it is being read makes the answer false, while a
 * file without references passes.
 */
#include "platform/images/HeifBoxes.h"

#include <QHash>
#include <QtEndian>
#include <optional>

namespace {

// Bounds-checked big-endian reads over one box's payload.
class BoxReader
{
public:
    explicit BoxReader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    bool atEnd() const { return m_at >= m_bytes.size(); }

    std::optional<quint32> read(int size)
    {
        // m_at never passes the end, so the difference cannot be negative. A failed read consumes
        // nothing. The result holds 32 bits, so size may be at most 4.
        if (m_bytes.size() - m_at < size)
            return std::nullopt;
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | quint8(m_bytes[m_at + i]);
        m_at += size;
        return value;
    }

    bool skip(qsizetype size)
    {
        if (size < 0 || m_bytes.size() - m_at < size)
            return false;
        m_at += size;
        return true;
    }

    struct Box
    {
        quint32 type = 0;
        QByteArrayView payload;
    };

    // The next box; nothing at the end or when its size does not fit.
    std::optional<Box> box()
    {
        const std::optional<quint32> size32 = read(4);
        const std::optional<quint32> type = read(4);
        if (!size32 || !type)
            return std::nullopt;
        // The size counts the header too: 24 means 16 bytes of payload. A size of 1 announces a
        // 64-bit size after the type, and 0 means that the box runs to the end of the data.
        qint64 size = *size32;
        qsizetype header = 8;
        if (size == 1) {
            const std::optional<quint32> high = read(4);
            const std::optional<quint32> low = read(4);
            if (!high || !low)
                return std::nullopt;
            size = (qint64(*high) << 32) | *low;
            header = 16;
        } else if (size == 0) {
            size = header + (m_bytes.size() - m_at);
        }
        // A 64-bit size with its top bit set turns negative and fails the first test, which also
        // keeps the subtraction from overflowing. Each box returned advances by at least 8 bytes,
        // so loops over boxes end.
        if (size < header || size - header > m_bytes.size() - m_at)
            return std::nullopt;
        const Box found { *type, m_bytes.sliced(m_at, qsizetype(size - header)) };
        m_at += qsizetype(size - header);
        return found;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

constexpr quint32 boxType(const char (&text)[5])
{
    // Going through quint8 keeps a char above 0x7f from spreading its sign over the other bytes.
    // "meta" gives 0x6d657461.
    return (quint32(quint8(text[0])) << 24) | (quint32(quint8(text[1])) << 16) | (quint32(quint8(text[2])) << 8)
        | quint32(quint8(text[3]));
}

// The first child box of `type` in `payload`; nothing when there is none or the boxes break off.
std::optional<QByteArrayView> childBox(QByteArrayView payload, quint32 type, bool* broken)
{
    // An empty result has two meanings, told apart by *broken. The flag is set but never cleared
    // here, so one flag can serve several calls. Boxes after the match are not looked at.
    BoxReader reader(payload);
    while (!reader.atEnd()) {
        const std::optional<BoxReader::Box> box = reader.box();
        if (!box) {
            *broken = true;
            return std::nullopt;
        }
        if (box->type == type)
            return box->payload;
    }
    return std::nullopt;
}

bool isDecodableImageType(quint32 type)
{
    return type == boxType("hvc1") || type == boxType("av01") || type == boxType("grid") || type == boxType("iden")
        || type == boxType("iovl");
}

// Item id to item type, from the item information box; nothing when it cannot be read whole.
std::optional<QHash<quint32, quint32>> heifItemTypes(QByteArrayView iinf)
{
    BoxReader reader(iinf);
    const std::optional<quint32> versionAndFlags = reader.read(4);
    // The version is the top byte; version 0 stores a 16-bit entry count, later ones 32 bits. The
    // count is only stepped over, as the loop runs to the end of the box.
    if (!versionAndFlags || !reader.read(*versionAndFlags >> 24 == 0 ? 2 : 4))
        return std::nullopt;
    QHash<quint32, quint32> types;
    while (!reader.atEnd()) {
        const std::optional<BoxReader::Box> box = reader.box();
        if (!box)
            return std::nullopt;
        if (box->type != boxType("infe"))
            continue;
        BoxReader entry(box->payload);
        const std::optional<quint32> entryVersion = entry.read(4);
        if (!entryVersion)
            return std::nullopt;
        const quint32 version = *entryVersion >> 24;
        // Entries before version 2 name no item type: such an item is no image.
        if (version < 2)
            continue;
        // Version 2 has 16-bit item ids, later versions 32-bit ones. The protection index is read
        // only to reach the type behind it.
        const std::optional<quint32> id = entry.read(version == 2 ? 2 : 4);
        const std::optional<quint32> protection = entry.read(2);
        const std::optional<quint32> type = entry.read(4);
        if (!id || !protection || !type)
            return std::nullopt;
        // If an id occurs twice, the later entry wins.
        types.insert(*id, *type);
    }
    return types;
}

} // namespace

namespace HeifBoxes {

bool derivesOnlyFromImages(QByteArrayView file)
{
    bool broken = false;
    const std::optional<QByteArrayView> meta = childBox(file, boxType("meta"), &broken);
    // Without a meta box there are no references to check, so the file passes unless the search
    // broke off.
    if (!meta)
        return !broken;
    // The meta box is a full box: its children follow the version and flags.
    if (meta->size() < 4)
        return false;
    const QByteArrayView children = meta->sliced(4);
    const std::optional<QByteArrayView> iref = childBox(children, boxType("iref"), &broken);
    if (broken)
        return false;
    if (!iref)
        return true;
    const std::optional<QByteArrayView> iinf = childBox(children, boxType("iinf"), &broken);
    // A missing iinf gives an empty table, not a failure: the file still passes if iref holds no
    // dimg reference.
    const std::optional<QHash<quint32, quint32>> types = iinf ? heifItemTypes(*iinf) : QHash<quint32, quint32>();
    if (broken || !types)
        return false;

    BoxReader reader(*iref);
    const std::optional<quint32> versionAndFlags = reader.read(4);
    if (!versionAndFlags)
        return false;
    // The version of iref sets the width of the ids in all its references.
    const int idSize = *versionAndFlags >> 24 == 0 ? 2 : 4;
    while (!reader.atEnd()) {
        const std::optional<BoxReader::Box> reference = reader.box();
        if (!reference)
            return false;
        // Other kinds of reference do not build an image from its targets and are passed over.
        if (reference->type != boxType("dimg"))
            continue;
        BoxReader ids(reference->payload);
        const std::optional<quint32> from = ids.read(idSize);
        const std::optional<quint32> count = ids.read(2);
        if (!from || !count)
            return false;
        // The count comes from the file, but a count beyond the payload ends in a failed read and
        // so in false.
        for (quint32 i = 0; i < *count; ++i) {
            // An id missing from the table yields type 0, which is no image type, so a dangling
            // reference fails as well.
            const std::optional<quint32> to = ids.read(idSize);
            if (!to || !isDecodableImageType(types->value(*to)))
                return false;
        }
    }
    return true;
}

} // namespace HeifBoxes
