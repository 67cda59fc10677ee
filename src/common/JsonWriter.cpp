#include "common/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <openssl/crypto.h>
#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Buffers from this size on come straight from the kernel, in huge pages where it has them: on
// some machines every fresh 4 KiB page costs microseconds, and 100,000 logins are 17 MB of them.
constexpr qsizetype mappedSize = qsizetype(2) << 20;

// The escapes of Json::encode: the short forms where JSON has them, lower-case \u00xx for the
// other control characters, everything else as it is.
char* escape(char* out, char16_t c)
{
    static constexpr char hex[] = "0123456789abcdef";
    char shortForm = 0;
    switch (c) {
    case '\b':
        shortForm = 'b';
        break;
    case '\t':
        shortForm = 't';
        break;
    case '\n':
        shortForm = 'n';
        break;
    case '\f':
        shortForm = 'f';
        break;
    case '\r':
        shortForm = 'r';
        break;
    case '"':
        shortForm = '"';
        break;
    case '\\':
        shortForm = '\\';
        break;
    default:
        break;
    }
    *out++ = '\\';
    if (shortForm) {
        *out++ = shortForm;
        return out;
    }
    *out++ = 'u';
    *out++ = '0';
    *out++ = '0';
    *out++ = hex[(c >> 4) & 0xF];
    *out++ = hex[c & 0xF];
    return out;
}

bool needsEscape(char16_t c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// Copies the units from `in` on that are ASCII and need no escape, narrowed to bytes, and returns
// how many. `out` has room for at least three bytes per unit left. Most texts are such units only,
// so they go eight at a time.
std::size_t plainAsciiRun(const char16_t* in, const char16_t* end, char* out)
{
    const char16_t* const start = in;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i del = _mm_set1_epi16(0x7F);
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    while (end - in >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        // Signed comparisons: units from 0x8000 on are negative, so they count as below the space.
        const __m128i special
            = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(units, space), _mm_cmpgt_epi16(units, del)),
                           _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)));
        // All eight bytes are stored; only those before the first special unit count.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0)
            return static_cast<std::size_t>(in - start) + static_cast<std::size_t>(__builtin_ctz(mask) / 2);
        in += 8;
        out += 8;
    }
#endif
    while (in < end && *in < 0x80 && !needsEscape(*in))
        *out++ = static_cast<char>(*in++);
    return static_cast<std::size_t>(in - start);
}

// The same for bytes: copies those that need no escape. `out` has room for at least six bytes per
// byte left.
std::size_t plainByteRun(const char* in, const char* end, char* out)
{
    const char* const start = in;
#ifdef __SSE2__
    const __m128i belowSpace = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - in >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i special
            = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, belowSpace), bytes),
                           _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0)
            return static_cast<std::size_t>(in - start) + static_cast<std::size_t>(__builtin_ctz(mask));
        in += 16;
        out += 16;
    }
#endif
    while (in < end && !needsEscape(static_cast<unsigned char>(*in)))
        *out++ = *in++;
    return static_cast<std::size_t>(in - start);
}

// Writes `text` in quotes, escaped, and returns the end; `out` has room for 2 + 6 * its size.
char* quoted(char* out, std::string_view text)
{
    const char* in = text.data();
    const char* const end = in + text.size();
    *out++ = '"';
    while (in < end) {
        const std::size_t plain = plainByteRun(in, end, out);
        in += plain;
        out += plain;
        if (in == end)
            break;
        out = escape(out, static_cast<unsigned char>(*in++));
    }
    *out++ = '"';
    return out;
}

} // namespace

JsonWriter::JsonWriter(qsizetype expectedSize, qsizetype roomBefore, qsizetype roomAfter)
    : m_roomBefore(roomBefore)
    , m_roomAfter(roomAfter)
{
    reserve(std::max<qsizetype>(expectedSize, 0));
}

JsonWriter::~JsonWriter()
{
    release();
}

void JsonWriter::release()
{
    if (!m_data)
        return;
    // Only what was written can hold text.
    OPENSSL_cleanse(m_data, static_cast<size_t>(m_roomBefore + m_size + m_roomAfter));
    if (m_mapped)
        ::munmap(m_data, static_cast<size_t>(m_capacity));
    else
        std::free(m_data);
    m_data = nullptr;
}

void JsonWriter::beginObject()
{
    separate();
    raw('{');
    m_needsComma = false;
}

void JsonWriter::endObject()
{
    raw('}');
    m_needsComma = true;
}

void JsonWriter::beginArray()
{
    separate();
    raw('[');
    m_needsComma = false;
}

void JsonWriter::endArray()
{
    raw(']');
    m_needsComma = true;
}

void JsonWriter::key(std::string_view name)
{
    // Keys come several times per object: one check for room, not one per piece.
    reserve(4 + 6 * static_cast<qsizetype>(name.size()));
    char* const start = m_data + m_roomBefore;
    char* out = start + m_size;
    if (m_needsComma)
        *out++ = ',';
    out = quoted(out, name);
    *out++ = ':';
    m_size = out - start;
    m_needsComma = false;
}

void JsonWriter::value(QStringView text)
{
    separate();
    string(text);
    m_needsComma = true;
}

void JsonWriter::value(qint64 integer)
{
    separate();
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), integer);
    raw(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
    m_needsComma = true;
}

void JsonWriter::put(std::string_view name, QStringView text)
{
    key(name);
    value(text);
}

void JsonWriter::put(std::string_view name, const QUuid& uuid)
{
    // UuidText::format's text (upper-case, no braces) without its two strings per identifier.
    static constexpr char hex[] = "0123456789ABCDEF";
    char text[38];
    char* out = text;
    *out++ = '"';
    const auto hexDigits = [&](quint64 number, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            *out++ = hex[(number >> shift) & 0xF];
    };
    hexDigits(uuid.data1, 8);
    *out++ = '-';
    hexDigits(uuid.data2, 4);
    *out++ = '-';
    hexDigits(uuid.data3, 4);
    *out++ = '-';
    hexDigits(quint64(uuid.data4[0]) << 8 | uuid.data4[1], 4);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        hexDigits(uuid.data4[i], 2);
    *out++ = '"';
    key(name);
    separate();
    raw(std::string_view(text, sizeof text));
    m_needsComma = true;
}

void JsonWriter::put(std::string_view name, qint64 integer)
{
    key(name);
    value(integer);
}

void JsonWriter::put(std::string_view name, const std::optional<QString>& text)
{
    if (text)
        put(name, QStringView(*text));
}

void JsonWriter::reserve(qsizetype more)
{
    const qsizetype needed = m_roomBefore + m_size + more + m_roomAfter;
    if (m_data && needed <= m_capacity)
        return;
    const qsizetype capacity = std::max<qsizetype>({ 256, 2 * m_capacity, needed });
    char* bigger = nullptr;
    bool mapped = false;
    if (capacity >= mappedSize) {
        void* block = ::mmap(nullptr, static_cast<size_t>(capacity), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) {
            ::madvise(block, static_cast<size_t>(capacity), MADV_HUGEPAGE); // a hint; small pages work too
            bigger = static_cast<char*>(block);
            mapped = true;
        }
    }
    if (!bigger)
        bigger = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!bigger)
        throw std::bad_alloc();
    if (m_data)
        std::memcpy(bigger + m_roomBefore, m_data + m_roomBefore, static_cast<size_t>(m_size));
    release();
    m_data = bigger;
    m_capacity = capacity;
    m_mapped = mapped;
}

void JsonWriter::separate()
{
    if (m_needsComma)
        raw(',');
}

void JsonWriter::raw(char c)
{
    reserve(1);
    m_data[m_roomBefore + m_size++] = c;
}

void JsonWriter::raw(std::string_view text)
{
    const auto length = static_cast<qsizetype>(text.size());
    reserve(length);
    std::memcpy(m_data + m_roomBefore + m_size, text.data(), text.size());
    m_size += length;
}

void JsonWriter::string(QStringView text)
{
    // UTF-8 takes at most three bytes per UTF-16 unit; an escape takes up to six and asks for room
    // again.
    const char16_t* in = text.utf16();
    const char16_t* const end = in + text.size();
    reserve(2 + 3 * text.size());
    char* out = m_data + m_roomBefore + m_size;
    *out++ = '"';
    while (in < end) {
        const std::size_t plain = plainAsciiRun(in, end, out);
        in += plain;
        out += plain;
        if (in == end)
            break;
        const char16_t c = *in++;
        if (c < 0x80) {
            m_size = out - (m_data + m_roomBefore);
            reserve(6 + 3 * (end - in) + 1);
            out = escape(m_data + m_roomBefore + m_size, c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && in < end && QChar::isLowSurrogate(*in)) {
            const char32_t u = QChar::surrogateToUcs4(c, *in++);
            *out++ = static_cast<char>(0xF0 | (u >> 18));
            *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // What QString::toUtf8 puts in place of a lone surrogate.
            *out++ = '?';
        }
    }
    *out++ = '"';
    m_size = out - (m_data + m_roomBefore);
}

void JsonWriter::string(std::string_view text)
{
    reserve(2 + 6 * static_cast<qsizetype>(text.size()));
    char* const start = m_data + m_roomBefore;
    m_size = quoted(start + m_size, text) - start;
}

void JsonWriter::putUtf8(std::string_view name, QByteArrayView utf8)
{
    key(name);
    separate();
    string(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())));
    m_needsComma = true;
}

void JsonWriter::elements(QByteArrayView values)
{
    if (values.isEmpty())
        return;
    separate();
    raw(std::string_view(values.data(), static_cast<std::size_t>(values.size())));
    m_needsComma = true;
}
