// JSON as the web console writes it to the page, and valid UTF-8 under it:
// a WebSocket text frame that is not valid UTF-8 makes the browser drop the
// connection, so every text is repaired (a broken sequence becomes U+FFFD)
// on its way into a JSON string. Callers' texts are CP437 and come in as
// their glyphs; host paths and the page log's texts come in as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

// The text as a JSON string, quotes included.
std::string json_string(std::string_view utf8);
// CP437 bytes as a JSON string of their glyphs.
std::string json_cp437(std::string_view cp437);
// Broken UTF-8 sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// Builds one JSON object, field by field.
class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view utf8);
    JsonObject& cp437(std::string_view key, std::string_view cp437);
    JsonObject& number(std::string_view key, std::int64_t value);
    JsonObject& boolean(std::string_view key, bool value);
    JsonObject& raw(std::string_view key, std::string_view json);  // a value already JSON
    std::string str() const { return "{" + body_ + "}"; }

private:
    void key(std::string_view k);
    std::string body_;
};

}  // namespace web
