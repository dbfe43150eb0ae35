/*
 * Tests the string helpers. Form escaping is checked against a table of cases and over every code
 * unit up to 0xFF, and hex digits must be lower case. Random strings are checked for length,
 * alphabet and repeatability within one tick. Each table case runs as its own parameterized test,
 * named by its name field.
 */
#include "shared/TWStringAdditions.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TWStringAdditions;

namespace {

struct EscapeCase {
    const char *name;
    QString input;
    const char *expected;
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const EscapeCase &escapeCase, std::ostream *out)
{
    *out << escapeCase.name;
}

class Escaping : public testing::TestWithParam<EscapeCase> { };

TEST_P(Escaping, EscapesFormValue)
{
    EXPECT_EQ(stringByEncodingURLEscapes(GetParam().input).toStdString(), GetParam().expected);
}

// Each name becomes the test's suffix, so names must stay unique and be valid identifiers.
// Expected values show spaces as +, UTF-8 bytes for non-ASCII characters, and lower-case hex.
INSTANTIATE_TEST_SUITE_P(Table, Escaping,
    testing::Values(EscapeCase { "Empty", QString(), "" },
        EscapeCase { "PunctuationAndSpace", QStringLiteral("a b.c&d"), "a+b%2ec%26d" },
        EscapeCase { "EqualsAndLineFeed", QStringLiteral("x=1\n"), "x%3d1%0a" },
        EscapeCase { "KeptCharacters", QStringLiteral("A-Z_09"), "A-Z_09" },
        EscapeCase { "Plus", QStringLiteral("+"), "%2b" }, EscapeCase { "Percent", QStringLiteral("%"), "%25" },
        EscapeCase { "SingleSpace", QStringLiteral(" "), "+" },
        EscapeCase { "UnreservedInUrlsButNotHere", QStringLiteral(".~*"), "%2e%7e%2a" },
        EscapeCase { "ControlCharacters", QStringLiteral("\r\t"), "%0d%09" },
        EscapeCase { "LatinSmallEWithAcuteAsUtf8", QString(QChar(0xe9)), "%c3%a9" },
        EscapeCase { "CharacterOutsideBmp", QString::fromUtf8("\xf0\x9f\x92\xa5"), "%f0%9f%92%a5" },
        EscapeCase { "NulCharacter", QString(QChar(0)), "%00" }),
    [](const testing::TestParamInfo<EscapeCase> &info) { return std::string(info.param.name); });

TEST(Escaping, EveryByteGivesOnlyFormSafeCharactersAndLowerCaseHex)
{
    QString all;
    // Starts at 1 because NUL has its own table case; 0xFF is the last code unit covered.
    for (char16_t c = 1; c < 0x100; ++c)
        all.append(QChar(c));
    const QString escaped = stringByEncodingURLEscapes(all);
    // Only letters, digits, underscore, plus, hyphen, or a percent sign with two lower-case hex
    // digits may appear. A period or an upper-case escape fails the match.
    static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9_+-]|%[0-9a-f]{2})*$"));
    EXPECT_TRUE(form.match(escaped).hasMatch()) << escaped.toStdString();
}

TEST(IntToHex, GivesLowerCaseDigits)
{
    std::string digits;
    for (int value = 0; value < 16; ++value)
        digits += intToHex(value);
    EXPECT_EQ(digits, "0123456789abcdef");
}

TEST(RandomString, ZeroGivesEmptyString)
{
    const QString text = randomStringOfLength(0);
    EXPECT_TRUE(text.isEmpty());
    // Zero length must give an empty string that is not null.
    EXPECT_FALSE(text.isNull());
}

TEST(RandomString, UsesOnlyDigitsAndUpperCaseLetters)
{
    static const QRegularExpression alphabet(QStringLiteral("^[0-9A-Z]*$"));
    for (const unsigned length : { 1u, 6u, 64u, 1000u }) {
        const QString text = randomStringOfLength(length);
        EXPECT_EQ(text.size(), qsizetype(length));
        EXPECT_TRUE(alphabet.match(text).hasMatch()) << text.toStdString();
    }
}

TEST(RandomString, SameTickGivesSameText)
{
    // The generator is reseeded from the tick count on every call; retry until both calls
    // provably fell into one sixtieth of a second.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint64 before = tickCount();
        const QString first = randomStringOfLength(6);
        const QString second = randomStringOfLength(6);
        // An unchanged tick proves both calls got the same seed, so their texts must match.
        if (tickCount() == before) {
            EXPECT_EQ(first, second);
            return;
        }
    }
    // Skipping instead of failing keeps a slow machine from breaking the suite.
    GTEST_SKIP() << "never got two calls into one tick";
}

} // namespace
