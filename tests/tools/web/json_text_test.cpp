#include "sysop/web/json_text.h"

#include <gtest/gtest.h>

namespace {

// Whatever the bytes, the JSON is valid UTF-8 and nothing in it can close
// a string or a tag.
TEST(JsonText, TextsAreEscapedAndRepaired) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"<script>&", "\"\\u003cscript\\u003e\\u0026\""},
        {"line\nend\r\t", "\"line\\nend\\r\\t\""},
        {std::string("\x01\x1b[2J", 5), "\"\\u0001\\u001b[2J\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"\xE2\x98\xBA", "\"\xE2\x98\xBA\""},
        {"bad \xFF end", "\"bad \xEF\xBF\xBD end\""},
        {"cut \xE2\x98", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {std::string("nul\0", 4), "\"nul\\u0000\""},
    };
    for (const Case& c : cases) EXPECT_EQ(web::json_string(c.in), c.out) << c.in;
}

TEST(JsonText, Cp437TextGoesAsItsGlyphs) {
    // 01h a smiling face, 82h e acute, B0h a light shade, 1Bh an arrow:
    // never the escape it would be on a terminal.
    EXPECT_EQ(web::json_cp437(std::string("\x01\x82\xB0\x1B", 4)), "\"\xE2\x98\xBA\xC3\xA9\xE2\x96\x91\xE2\x86\x90\"");
    EXPECT_EQ(web::JsonObject().text("a", "x").number("n", -5).boolean("b", true).raw("r", "[1]").str(),
              "{\"a\":\"x\",\"n\":-5,\"b\":true,\"r\":[1]}");
}

}  // namespace
