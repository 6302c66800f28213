// Version comparison and the validation of the update feed, message by
// message in the order the checks run.
#include "update/UpdateError.h"
#include "update/UpdateFeed.h"
#include "update/UpdateSigning.h"
#include "update/Versions.h"

#include <gtest/gtest.h>

using namespace kestrin;

// Comparison goes number by number, not as text, so 1.10 is above 1.9. The result is -1, 0 or 1.
TEST(Versions, CompareTable)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Missing parts count as 0 and leading zeros do not matter. A part is read up to its first
    // non-digit, so "2beta" equals "2" and "rc1" equals "0". Empty parts are dropped, not read as
    // 0: "1..2" equals "1.2", whereas 1.0.2 would be lower. A number too large to hold reads as 0.
    const Case cases[] = {
        {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1},  {"2beta", "2", 0},      {"1.2", "1.2.1", -1},
        {"1.02", "1.2", 0},  {"1.3", "1.2.9", 1}, {"1.2.10", "1.2.9", 1}, {"abc", "0", 0},
        {"1..2", "1.2", 0},  {"rc1", "0", 0},     {"", "0.0", 0},         {"99999999999999999999", "0", 0},
        {"1.٣", "1.0", 0}, // non-ASCII digits read as 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Versions::compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
            << c.a << " vs " << c.b;
        // The swapped pair must give the opposite sign, so each row also checks the comparison in
        // the other direction.
        EXPECT_EQ(Versions::compare(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
}

TEST(Versions, SystemMinimum)
{
    // The first argument is the minimum a feed asks for, and the three numbers are the running
    // system. No minimum means every system will do, and an equal version is enough: "14" against
    // 14.0.0 passes.
    EXPECT_TRUE(Versions::isSystemAtLeast(std::nullopt, 13, 0, 0));
    EXPECT_TRUE(Versions::isSystemAtLeast(QStringLiteral("14"), 14, 0, 0));
    EXPECT_FALSE(Versions::isSystemAtLeast(QStringLiteral("14.1"), 14, 0, 1));
    EXPECT_TRUE(Versions::isSystemAtLeast(QStringLiteral("14.0.1"), 14, 0, 1));
}

namespace {

// Turns the outcome of a validation into text so that one table can hold both accepted and refused
// feeds. An exception of another type is not caught and fails the test.
QString validationMessage(const QByteArray& json)
{
    try {
        UpdateFeed::validate(json);
        return QStringLiteral("ok");
    } catch (const UpdateError& e) {
        return e.message();
    }
}

// The full texts are compared, so a change of wording in the validation has to be repeated here.
const char* kUnreadable = "The update information couldn't be read.";
const char* kVersion = "The update information has an invalid version.";
const char* kUnsigned = "The update isn't signed.";
const char* kNoAddress = "The update has no download address.";
const char* kInsecure = "The update isn't served over a secure connection, so it was ignored.";

} // namespace

TEST(UpdateFeed, ValidationTable)
{
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"version":"2.0","url":"https://h/a.tgz","sha256":"ab","signature":"cd","extra":1})", "ok"},
        {R"({"version":"2.0","url":"https://h/a.tgz","sha256":"ab","signature":"cd","notes":null})", "ok"},
        {R"({"version":"1.2.3.4","url":"https://h/a","sha256":"ab","signature":"cd"})", "ok"},
        {"not json", kUnreadable},
        {"[1,2]", kUnreadable},
        {R"({"version":"2.0","url":"https://h/a","sha256":"ab","signature":"cd","size":"12"})", kUnreadable},
        {R"({"version":"2.0","url":"https://h/a","sha256":"ab","signature":"cd","notes":[1]})", kUnreadable},
        {R"({"url":"https://h/a","sha256":"ab","signature":"cd"})", kUnreadable},
        {R"({"version":null,"url":"https://h/a","sha256":"ab","signature":"cd"})", kUnreadable},
        {R"({"version":"2","url":"https://h/a","sha256":"ab","signature":"cd"})", kVersion},
        {R"({"version":" 2.0","url":"https://h/a","sha256":"ab","signature":"cd"})", kVersion},
        {R"({"version":"1.2.3.4.5","url":"https://h/a","sha256":"ab","signature":"cd"})", kVersion},
        {R"({"version":"2.0-beta","url":"https://h/a","sha256":"ab","signature":"cd"})", kVersion},
        {R"({"version":"2.0.","url":"https://h/a","sha256":"ab","signature":"cd"})", kVersion},
        // The version is reported before the missing signature.
        {R"({"version":"2","url":"https://h/a","sha256":"ab","signature":""})", kVersion},
        {R"({"version":"2.0","url":"https://h/a","sha256":"","signature":"cd"})", kUnsigned},
        // The signature is reported before the address.
        {R"({"version":"2.0","url":"h/a","sha256":"ab","signature":""})", kUnsigned},
        {R"({"version":"2.0","url":"example.com/a.tgz","sha256":"ab","signature":"cd"})", kNoAddress},
        {R"({"version":"2.0","url":"","sha256":"ab","signature":"cd"})", kNoAddress},
        {R"({"version":"2.0","url":"http://localhost:8123/a","sha256":"ab","signature":"cd"})", "ok"},
        {R"({"version":"2.0","url":"http://127.0.0.1/a","sha256":"ab","signature":"cd"})", "ok"},
        {R"({"version":"2.0","url":"http://example.com/a","sha256":"ab","signature":"cd"})", kInsecure},
        {R"({"version":"2.0","url":"http://127.0.0.2/a","sha256":"ab","signature":"cd"})", kInsecure},
        {R"({"version":"2.0","url":"ftp://localhost/a","sha256":"ab","signature":"cd"})", kInsecure},
        {R"({"version":"2.0","url":"file:///tmp/a","sha256":"ab","signature":"cd"})", kInsecure},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validationMessage(c.json), QString::fromUtf8(c.expected)) << c.json;
}

TEST(UpdateFeed, DecodesEveryField)
{
    // The two raw literals join into one JSON text.
    const UpdateFeed f = UpdateFeed::validate(
        R"({"version":"2.1","minimumSystemVersion":"5.10","url":"https://h/a","sha256":"AB","signature":"cd",)"
        R"("size":1234,"notes":["One","Two"],"publishedAt":"2026-01-02"})");
    EXPECT_EQ(f.version, "2.1");
    // The minimum has to stay a string: read as a number, 5.10 would become 5.1.
    EXPECT_EQ(f.minimumSystemVersion, QStringLiteral("5.10"));
    EXPECT_EQ(f.size, 1234);
    EXPECT_EQ(f.notes, QStringList({"One", "Two"}));
    EXPECT_EQ(f.publishedAt, QStringLiteral("2026-01-02"));
    // sha256Hex returns lower case, as the next test shows, so a comparison with this field has to
    // allow for the difference in case.
    EXPECT_EQ(f.sha256, "AB"); // kept as written
}

TEST(UpdateSigning, DigestAndStrictBase64)
{
    EXPECT_EQ(UpdateSigning::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // An empty result is how decodeBase64 reports a refusal. Spaces, line ends and the URL
    // alphabet's "-" are all refused, whereas Qt's default decoding skips characters it does not
    // know.
    EXPECT_EQ(UpdateSigning::decodeBase64("YWJj"), QByteArray("abc"));
    EXPECT_TRUE(UpdateSigning::decodeBase64("YW Jj").isEmpty());
    EXPECT_TRUE(UpdateSigning::decodeBase64("YWJj\n").isEmpty());
    EXPECT_TRUE(UpdateSigning::decodeBase64("YW-j").isEmpty());
    // Both texts are valid Base64 but decode to just three bytes. verify has to answer false for
    // such input instead of throwing.
    EXPECT_FALSE(UpdateSigning::verify(QStringLiteral("YWJj"), QStringLiteral("YWJj"), "abc"));
}
