/*
 * Checks that name normalisation and lower-casing keep multi-byte UTF-8 letters under the C locale
 * without ever asking the C library for a named locale. The program defines its own newlocale,
 * which counts each call and always fails, and the test ends by asserting that the count is still
 * zero.
 */
#include "helper/ReferenceProcess.h"
#include "plugin/players/PlayButtonSearch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <locale.h>

// This program sees a system without any installed locale: every locale
// object asked for by name is missing.
namespace
{
std::atomic<int> localeRequests { 0 };
}

// Behaves as on a system that lacks the locale: it sets ENOENT and returns a null handle. The
// counter is atomic, so calls from any thread are counted.
extern "C" locale_t newlocale (int, const char*, locale_t)
{
    ++localeRequests;
    errno = ENOENT;
    return static_cast<locale_t> (nullptr);
}

TEST (NamesWithoutLocales, KeepTheirLettersInTheCLocale)
{
    std::setlocale (LC_ALL, "C");
    // normalised drops spaces and punctuation and lower-cases the rest; lowerCase only
    // lower-cases, so spaces and dots survive.
    const struct
    {
        const char* text;
        const char* normalised;
        const char* lowerCase;
    } cases[] {
        { "\xC3\x91" "and\xC3\xBA", "\xC3\xB1" "and\xC3\xBA", "\xC3\xB1" "and\xC3\xBA" },  // Ñandú
        { "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC" }, // 東京
        { " \xC3\x89" "COLE No.5 ", "\xC3\xA9" "coleno5", " \xC3\xA9" "cole no.5 " },
        { "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91.EXE", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1" "exe", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1.exe" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (players::normaliseName (juce::String::fromUTF8 (c.text)), juce::String::fromUTF8 (c.normalised)) << c.text;
        EXPECT_EQ (helper::lowerCaseName (c.text), c.lowerCase) << c.text;
    }
    EXPECT_EQ (localeRequests.load(), 0);
}
