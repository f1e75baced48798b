// Escaping of input text in the page and in the data the page's script reads.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "html_text.hpp"
#include "report_fixture.hpp"
#include "value_text.hpp"

namespace {

TEST(HtmlText, EscapesMarkupAndQuotes) {
    EXPECT_EQ(report::html_text("a & b <c> \"d\" 'e'"), "a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&#39;");
    EXPECT_EQ(report::html_text("Ünïcode 画面"), "Ünïcode 画面");
    // Bytes that are not UTF-8 (a Latin-1 name) become U+FFFD instead of reaching the page.
    EXPECT_EQ(report::html_text("caf\xe9.png"), "caf\xef\xbf\xbd.png");
}

TEST(HtmlText, ScriptJsonCannotCloseItsScriptElement) {
    const std::string nasty = report_testing::kMarkup + " <!-- & --> \u2028";
    const nlohmann::json value = {{"name", nasty}, {nasty, {1, 2}}};
    const std::string text = report::script_json(value);
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
    EXPECT_EQ(text.find('>'), std::string::npos) << text;
    EXPECT_EQ(text.find('&'), std::string::npos) << text;
    EXPECT_EQ(nlohmann::json::parse(text), value);  // still the same data
}

TEST(ValueText, TimesAndSimilarities) {
    const std::pair<int64_t, const char*> times[] = {
        {0, "0.000 s"}, {1133, "1.133 s"}, {59999, "59.999 s"}, {62500, "1:02.500"}, {3723004, "1:02:03.004"},
        {-40, "-0.040 s"}};
    for (const auto& [ms, text] : times) {
        EXPECT_EQ(report::format_time(ms), text);
    }
    EXPECT_EQ(report::format_similarity(0.412f), "0.412");
    EXPECT_EQ(report::format_similarity(1.0f), "1.000");
    EXPECT_EQ(report::format_similarity(1.999f), "1.999");
}

}  // namespace
