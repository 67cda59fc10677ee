/*
 * Checks which audio type sniffAudioType gives for short byte strings, one table row per rule or
 * boundary. Rows cover each recognised signature, the same signature one byte short or slightly
 * altered, and the precedence of ftyp over a leading FF. Input that matches nothing, even empty
 * input, is expected to come out as Mpeg4Audio.
 */
#include "services/audio/media/AudioType.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace audio_type_test {

// Spells out bytes as numbers, so values above 0x7F need no escapes in a string literal; each int
// is narrowed to one char.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

TEST(AudioTypeTest, SniffsTheFirstTwelveBytesInOrder)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        AudioType expected;
    };
    // Rows with zero bytes pass an explicit length, since a plain literal would end at the first
    // zero. Some literals are split after \x20 because a hex escape swallows any hex digits that
    // follow, such as the f of ftyp. The sync rows mark the boundary in the second byte: E0 is
    // 1110 0000 with its top three bits set, DF is 1101 1111 and fails.
    const Case cases[] = {
        { "ftyp at 4",
          QByteArray("\0\0\0\x20"
                     "ftypM4A ",
                     12),
          AudioType::Mpeg4Audio },
        { "ftyp wins over a first byte of FF",
          QByteArray("\xFF\xFB\0\0"
                     "ftyp",
                     8),
          AudioType::Mpeg4Audio },
        { "ftyp needs all of its 4 bytes",
          QByteArray("\xFF\xFB\0\0"
                     "fty",
                     7),
          AudioType::Mp3 },
        { "ID3 in 3 bytes", "ID3", AudioType::Mp3 },
        { "ID3 with a tag", QByteArray("ID3\x04\0\0\0\0\0\x0A", 10), AudioType::Mp3 },
        { "MPEG audio frame FF FB", bytes({ 0xFF, 0xFB }), AudioType::Mp3 },
        { "ADTS frame FF F1", bytes({ 0xFF, 0xF1, 0x50, 0x80 }), AudioType::Mp3 },
        { "FF E0 is the least sync", bytes({ 0xFF, 0xE0 }), AudioType::Mp3 },
        { "FF DF is no sync", bytes({ 0xFF, 0xDF }), AudioType::Mpeg4Audio },
        { "FF alone", bytes({ 0xFF }), AudioType::Mpeg4Audio },
        { "RIFF WAVE", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16), AudioType::Wav },
        { "RIFF WAVE needs all 12 bytes", QByteArray("RIFF\x24\0\0\0WAV", 11), AudioType::Mpeg4Audio },
        { "RIFF of another kind", QByteArray("RIFF\x24\0\0\0AVI ", 12), AudioType::Mpeg4Audio },
        { "FORM AIFF",
          QByteArray("FORM\0\0\0\x20"
                     "AIFF",
                     12),
          AudioType::Aiff },
        { "FORM AIFC",
          QByteArray("FORM\0\0\0\x20"
                     "AIFC",
                     12),
          AudioType::Aiff },
        { "FORM with 8 bytes", QByteArray("FORM\0\0\0\x20", 8), AudioType::Mpeg4Audio },
        { "FORM of another kind",
          QByteArray("FORM\0\0\0\x20"
                     "8SVX",
                     12),
          AudioType::Mpeg4Audio },
        { "CAF", QByteArray("caff\0\x01\0\0", 8), AudioType::Caf },
        { "FLAC", QByteArray("fLaC\0\0\0\x22", 8), AudioType::Flac },
        { "fLaC is case-sensitive", "flac", AudioType::Mpeg4Audio },
        { "Ogg is not told apart", "OggS", AudioType::Mpeg4Audio },
        { "empty", QByteArray(), AudioType::Mpeg4Audio },
        { "one byte", "I", AudioType::Mpeg4Audio },
    };
    // A mismatch does not stop the loop, so one run reports every wrong row by name.
    for (const Case& c : cases)
        EXPECT_EQ(sniffAudioType(c.bytes), c.expected) << c.name;
}

} // namespace audio_type_test
