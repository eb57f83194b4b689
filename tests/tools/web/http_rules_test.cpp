#include "sysop/web/http_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpRules, OnlyTheListedFilesAreServed) {
    ASSERT_NE(web::static_file_for("/static/xterm.js"), nullptr);
    EXPECT_STREQ(web::static_file_for("/static/xterm.js")->file, "xterm.js");
    EXPECT_STREQ(web::static_file_for("/static/app.css")->type, "text/css; charset=utf-8");
    for (const char* url : {"/static/../users", "/static/", "/static/xterm.js/", "/static//xterm.js", "/static/XTERM.JS",
                            "/static/xterm.js%00", "/etc/passwd", "/static/login.html"})
        EXPECT_EQ(web::static_file_for(url), nullptr) << url;
}

TEST(HttpRules, NodePaths) {
    struct Case {
        const char* path;
        int node;  // 0: none
    } cases[] = {{"/node/1", 1}, {"/node/65535", 65535}, {"/node/0", 0}, {"/node/65536", 0}, {"/node/01", 0},
                 {"/node/1x", 0}, {"/node/", 0},       {"/node/-1", 0},   {"/nodes/1", 0},     {"/node/1/", 0}};
    for (const Case& c : cases) EXPECT_EQ(web::node_of_path(c.path).value_or(0), c.node) << c.path;
    EXPECT_EQ(web::node_of_path("/ws/node/7", "/ws/node/").value_or(0), 7);
}

TEST(HttpRules, FormFieldsAreDecoded) {
    std::string body = "name=ann+lee&password=a%26b%3Dc%25&next=%2Fnode%2F2&empty=&bare";
    EXPECT_EQ(web::form_field(body, "name"), "ann lee");
    EXPECT_EQ(web::form_field(body, "password"), "a&b=c%");
    EXPECT_EQ(web::form_field(body, "next"), "/node/2");
    EXPECT_EQ(web::form_field(body, "empty"), "");
    EXPECT_EQ(web::form_field(body, "bare"), "");
    EXPECT_EQ(web::form_field(body, "missing"), "");
    EXPECT_EQ(web::form_field("a=%zz%4", "a"), "%zz%4") << "a broken escape stays as typed";
    EXPECT_EQ(web::form_field(web::percent_encoded("/node/1?door=ab-1") , "x"), "");
    EXPECT_EQ(web::form_field("x=" + web::percent_encoded("/node/1?door=ab-1 &+"), "x"), "/node/1?door=ab-1 &+");
}

// A log-in goes on only to a page of the console's own.
TEST(HttpRules, TheNextPageIsOneOfOurs) {
    struct Case {
        const char* next;
        const char* want;
    } cases[] = {
        {"/", "/"},
        {"/node/3", "/node/3"},
        {"/node/3?door=a1b2c3d4-3", "/node/3?door=a1b2c3d4-3"},
        {"/node/3?door=a1b2c3d4-3&x=1", "/node/3"},
        {"/node/3?door=../x", "/node/3"},
        {"//evil.example/", "/"},
        {"https://evil.example/node/3", "/"},
        {"/\\evil.example", "/"},
        {"", "/"},
        {"/node/3\r\nSet-Cookie: x", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(web::safe_next(c.next), c.want) << c.next;
}

TEST(HttpRules, TheOriginMustBeTheConsoles) {
    struct Case {
        const char* origin;
        const char* host;
        bool secure;
        const char* pinned;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8023", "127.0.0.1:8023", false, "", true},
        {"HTTP://LOCALHOST:8023", "localhost:8023", false, "", true},
        {"https://127.0.0.1:8023", "127.0.0.1:8023", false, "", false},
        {"http://127.0.0.1:8024", "127.0.0.1:8023", false, "", false},
        {"http://evil.example", "127.0.0.1:8023", false, "", false},
        {"null", "127.0.0.1:8023", false, "", false},
        {"", "127.0.0.1:8023", false, "", false},
        {"https://bbs.example.org", "bbs.example.org", true, "", true},
        {"http://bbs.example.org", "bbs.example.org", true, "", false},
        // Behind a proxy the public origin is pinned; the Host the proxy
        // passes on does not matter.
        {"https://bbs.example.org", "127.0.0.1:8023", true, "https://bbs.example.org/", true},
        {"https://127.0.0.1:8023", "127.0.0.1:8023", true, "https://bbs.example.org", false},
        {"https://evil.example", "evil.example", true, "https://bbs.example.org", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web::origin_allowed(c.origin, c.host, c.secure, c.pinned), c.allowed) << c.origin << " for " << c.host;
}

TEST(HttpRules, LoopbackHosts) {
    for (const char* h : {"localhost", "LOCALHOST:8023", "127.0.0.1:8023", "127.1.2.3", "[::1]:8023", "[::1]"})
        EXPECT_TRUE(web::loopback_host(h)) << h;
    for (const char* h : {"evil.example:8023", "localhost.evil.example", "128.0.0.1", "10.0.0.1:8023", "[::2]:8023", ""})
        EXPECT_FALSE(web::loopback_host(h)) << h;
}

TEST(HttpRules, TheAddressAFailureIsChargedTo) {
    EXPECT_EQ(web::client_address("127.0.0.1", "203.0.113.9", false), "127.0.0.1") << "no proxy: the header is the peer's to forge";
    EXPECT_EQ(web::client_address("127.0.0.1", "203.0.113.9", true), "203.0.113.9");
    EXPECT_EQ(web::client_address("127.0.0.1", "1.1.1.1, 203.0.113.9", true), "203.0.113.9")
        << "the proxy's own entry is the last; the ones before it are the client's to forge";
    EXPECT_EQ(web::client_address("127.0.0.1", "", true), "127.0.0.1");
}

TEST(HttpRules, ListenAddresses) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        int port;
    } cases[] = {
        {"127.0.0.1:8023", true, "127.0.0.1", 8023}, {"[::1]:8023", true, "::1", 8023}, {"0.0.0.0:0", true, "0.0.0.0", 0},
        {"127.0.0.1", false, "", 0},                 {"127.0.0.1:", false, "", 0},      {":8023", false, "", 0},
        {"localhost:8023", false, "", 0},            {"127.0.0.1:65536", false, "", 0}, {"::1:8023", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string address;
        std::uint16_t port = 0;
        EXPECT_EQ(web::parse_listen(c.text, address, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    for (const char* a : {"127.0.0.1", "127.9.9.9", "::1"}) EXPECT_TRUE(web::loopback_address(a)) << a;
    for (const char* a : {"0.0.0.0", "192.0.2.1", "::", "::2"}) EXPECT_FALSE(web::loopback_address(a)) << a;
}

}  // namespace
