/*
 * Makes random passwords and rates passwords by a rough count of bits. For making them, OpenSSL's
 * random bytes become a number, the number an even choice of index, and the index a character of
 * one of four sets. The rating is independent of those sets: it assumes its own pool sizes and
 * gives a score that strengthLabel turns into a word.
 */
#include "credentials/generator/PasswordGenerator.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <array>
#include <cmath>
#include <limits>
#include <openssl/rand.h>
#include <string_view>

namespace {

// The four sets hold 25, 24, 8 and 13 characters, 70 together. They must stay ASCII, since
// characters are picked byte by byte and the result is read as Latin-1.
constexpr std::string_view lowerCase = "abcdefghijkmnopqrstuvwxyz";
constexpr std::string_view upperCase = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view digits = "23456789";
constexpr std::string_view symbols = "!#$%&*+-=?@^_";

const std::string& allCharacters()
{
    static const std::string all
        = std::string(lowerCase) + std::string(upperCase) + std::string(digits) + std::string(symbols);
    return all;
}

std::uint32_t randomWord()
{
    std::uint32_t value = 0;
    // RAND_bytes gives 1 on success only; throwing otherwise keeps the zero that value starts with
    // from being used as a random number.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
        throw PasswordGeneratorError(PasswordGeneratorError::randomSourceFailure);
    return value;
}

// Uniform in [0, bound): words from the top slice that does not divide evenly are drawn again,
// so that no character is likelier than another.
std::uint32_t randomIndex(std::uint32_t bound)
{
    // The limit is a multiple of bound, which must not be 0. For bound 10 the largest word,
    // 4294967295, leaves 5, so the limit is 4294967290 and the six words from there up are drawn
    // again.
    const std::uint32_t limit
        = std::numeric_limits<std::uint32_t>::max() - std::numeric_limits<std::uint32_t>::max() % bound;
    for (;;) {
        const std::uint32_t value = randomWord();
        if (value < limit)
            return value % bound;
    }
}

char randomCharacter(std::string_view characters)
{
    return characters[randomIndex(static_cast<std::uint32_t>(characters.size()))];
}

} // namespace

QString PasswordGenerator::generate(int length)
{
    // Four is one character per set; zero and negative lengths end up here as well.
    const int target = length > 4 ? length : 4;
    std::string password;
    // Reserved in full so that growing never moves the text and leaves part of a password in freed
    // memory.
    password.reserve(static_cast<size_t>(target));
    // One from each set comes first, which is what guarantees that all four kinds occur.
    for (std::string_view characterClass : { lowerCase, upperCase, digits, symbols })
        password.push_back(randomCharacter(characterClass));
    while (password.size() < static_cast<size_t>(target))
        password.push_back(randomCharacter(allCharacters()));
    // A Fisher-Yates shuffle: each place swaps with a random one at or before it. Without it the
    // first four characters would always be lower case, upper case, digit, symbol.
    for (size_t i = password.size() - 1; i > 0; --i) {
        const size_t j = randomIndex(static_cast<std::uint32_t>(i + 1));
        std::swap(password[i], password[j]);
    }
    QString result = QString::fromLatin1(password);
    std::fill(password.begin(), password.end(), '\0');
    return result;
}

std::uint8_t PasswordGenerator::strength(const QString& password)
{
    if (password.isEmpty())
        return 0;

    bool hasLower = false;
    bool hasUpper = false;
    bool hasNumber = false;
    bool hasOther = false;
    qsizetype characters = 0;
    // Counted in user-perceived characters; each is classed by its first code point.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, password);
    qsizetype start = 0;
    // The finder answers -1 past the last boundary, which ends the loop. An e followed by a
    // combining accent is one step and counts as one lower-case character.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const char32_t c = QStringView(password).sliced(start, end - start).toUcs4().value(0);
        ++characters;
        hasLower = hasLower || QChar::isLower(c);
        hasUpper = hasUpper || QChar::isUpper(c);
        const bool isNumber = QChar::isNumber(c);
        hasNumber = hasNumber || isNumber;
        hasOther = hasOther || (!QChar::isLetter(c) && !isNumber);
        start = end;
    }

    // A kind adds its whole pool once it occurs. "Password1" has 9 characters from 26 + 26 + 10 =
    // 62, about 53.6 bits, which scores 2.
    const int pool = (hasLower ? 26 : 0) + (hasUpper ? 26 : 0) + (hasNumber ? 10 : 0) + (hasOther ? 20 : 0);
    // Letters without case, such as Chinese ones, set none of the flags and leave the pool at 0;
    // taking 1 instead gives 0 bits, and so score 1, where the logarithm of 0 would be infinite.
    const double bits = static_cast<double>(characters) * std::log2(static_cast<double>(pool > 1 ? pool : 1));
    if (bits < 36.0)
        return 1;
    if (bits < 60.0)
        return 2;
    if (bits < 80.0)
        return 3;
    return 4;
}

QString PasswordGenerator::strengthLabel(int score)
{
    switch (score) {
    case 1:
        return QCoreApplication::translate("PasswordGenerator", "Weak");
    case 2:
        return QCoreApplication::translate("PasswordGenerator", "Fair");
    case 3:
        return QCoreApplication::translate("PasswordGenerator", "Good");
    case 4:
        return QCoreApplication::translate("PasswordGenerator", "Strong");
    // Score 0, that of the empty password, lands here and has no label.
    default:
        return QString();
    }
}
