// The dominant language of a text through CLD2.
#include "text/LanguageRecognizer.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Runs one sentence per language through the recognizer and compares the returned code. Chinese is
// expected with its script, as zh-Hans, while the other samples expect a bare two-letter code.
TEST(LanguageRecognizer, RecognisesCommonLanguages)
{
    struct Case {
        const char* text;
        const char* code;
    } cases[] = {
        {"How do I reset my router password? The manual says to hold the button for ten seconds.", "en"},
        {"Où est la gare la plus proche ? Je voudrais acheter un billet pour Lyon demain matin.", "fr"},
        {"Wo ist der nächste Bahnhof? Ich möchte eine Fahrkarte nach Berlin kaufen.", "de"},
        {"¿Dónde está la estación de tren más cercana? Quiero comprar un billete para Madrid.", "es"},
        {"東京駅までの行き方を教えてください。明日の朝に出発します。", "ja"},
        {"Где находится ближайший вокзал? Я хочу купить билет до Москвы.", "ru"},
        {"איפה נמצאת תחנת הרכבת הקרובה? אני רוצה לקנות כרטיס לתל אביב.", "he"},
        {"请问最近的火车站在哪里？我想买一张去北京的火车票。", "zh-Hans"},
    };
    // An empty result becomes "none", which matches no expected code, so a language that isn't
    // recognised fails as a plain mismatch and the remaining samples still run.
    for (const Case& c : cases)
        EXPECT_EQ(LanguageRecognizer::dominantLanguage(QString::fromUtf8(c.text)).value_or("none"), c.code) << c.text;
}

TEST(LanguageRecognizer, NothingForTextWithoutLanguage)
{
    // A null string and a line of digits and signs must both give an empty optional, not a guess.
    EXPECT_FALSE(LanguageRecognizer::dominantLanguage(QString()));
    EXPECT_FALSE(LanguageRecognizer::dominantLanguage(QStringLiteral("12345 67 + 89 = ?")));
}

} // namespace
} // namespace kestrin
