// Pure helpers of the client: URL building, identifier encoding, time-out
// rounding, file-name classification and the final document's text form.

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/input_validation.hpp"
#include "client/job_client.hpp"
#include "client/timeouts.hpp"
#include "client/url.hpp"

namespace {

// The base loses every trailing slash and backslash before the path is appended with exactly one
// slash between them; an empty or all-slash base leaves just the rooted path, so "///" plus "x"
// gives "/x".
TEST(JoinUrl, StripsEveryTrailingSlashAndBackslash) {
    struct Case {
        std::string base, path, expected;
    };
    const Case cases[] = {
        {"http://h:1", "/api/health", "http://h:1/api/health"},
        {"http://h:1/", "/api/health", "http://h:1/api/health"},
        {"http://h:1//", "/api/health", "http://h:1/api/health"},
        {"http://h:1/\\/\\", "/api/jobs", "http://h:1/api/jobs"},
        {"http://h:1/base/", "/api/jobs", "http://h:1/base/api/jobs"},
        {"http://h:1", "api/jobs", "http://h:1/api/jobs"},  // a "/" is put in between
        {"", "/x", "/x"},
        {"///", "x", "/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client::join_url(c.base, c.path), c.expected) << c.base << " + " << c.path;
    }
}

// Letters, digits and "-", ".", "_", "~" pass through; every other byte becomes %XX in upper-case
// hex, one escape per byte, so the two UTF-8 bytes of "é" give two escapes and an embedded NUL
// gives %00.
TEST(EncodePathSegment, KeepsUnreservedBytesAndEncodesAllOthers) {
    struct Case {
        std::string id, expected;
    };
    // Expected by hand: "/"=0x2F, "?"=0x3F, " "=0x20, "%"=0x25, "#"=0x23, "+"=0x2B,
    // "é" is UTF-8 C3 A9, NUL is 00.
    const Case cases[] = {
        {"Job-42-abc", "Job-42-abc"},
        {"a.b_c~d", "a.b_c~d"},
        {"a/b?c", "a%2Fb%3Fc"},
        {"..", ".."},
        {"x y%#+", "x%20y%25%23%2B"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client::encode_path_segment(c.id), c.expected) << c.id;
    }
}

// Any fraction rounds up, so 1.0000001 gives 2, while zero, negative values and NaN all give 1
// second.
TEST(WholeTimeoutSeconds, RoundsUpToAtLeastOneSecond) {
    struct Case {
        double seconds;
        long expected;
    };
    const Case cases[] = {
        {0.2, 1}, {2.5, 3}, {3.0, 3}, {0.0, 1}, {-4.0, 1}, {1.0000001, 2}, {60, 60},
        // Capped at what libcurl accepts (INT_MAX / 1000) instead of overflowing.
        {1e12, 2147483}, {std::nan(""), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client::whole_timeout_seconds(c.seconds), c.expected) << c.seconds;
    }
}

// Seconds are scaled to nanoseconds with the sign kept; beyond 1e9 seconds the value is held at
// plus or minus 1e18 ns, which fits a 64-bit count.
TEST(BoundedDuration, KeepsSignAndCapsHugeValues) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(client::bounded_duration(0.05), nanoseconds(50'000'000));
    EXPECT_EQ(client::bounded_duration(-2.0), nanoseconds(-2'000'000'000));
    EXPECT_EQ(client::bounded_duration(1e300), nanoseconds(1'000'000'000LL * 1'000'000'000LL));
    EXPECT_EQ(client::bounded_duration(-1e300), nanoseconds(-1'000'000'000LL * 1'000'000'000LL));
}

// Only a final ".zip" suffix counts, in any letter case: a bare "zip" has no dot and ".zipx" is
// another extension.
TEST(FileNames, ZipNamesInAnyCase) {
    EXPECT_TRUE(client::is_zip_name("frames.ZIP"));
    EXPECT_TRUE(client::is_zip_name(".zip"));
    EXPECT_FALSE(client::is_zip_name("zip"));
    EXPECT_FALSE(client::is_zip_name("a.zipx"));
}

TEST(JobDocument, SortedKeysTwoSpaceIndentUtf8AsIsNoTrailingNewline) {
    const nlohmann::json job = nlohmann::json::parse(
        R"({"status":"done","zeta":[1,{"b":null,"a":true}],"alpha":"\u00e9\u65e5"})");
    const std::string expected =
        "{\n"
        "  \"alpha\": \"\xC3\xA9\xE6\x97\xA5\",\n"
        "  \"status\": \"done\",\n"
        "  \"zeta\": [\n"
        "    1,\n"
        "    {\n"
        "      \"a\": true,\n"
        "      \"b\": null\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(client::serialize_job_document(job), expected);
}

}  // namespace
