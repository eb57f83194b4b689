#include "sysop/web/users_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(UsersFile, NamesAndPasswords) {
    std::string why;
    for (const char* n : {"sysop", "ann.lee", "a", "A-1_x@y"}) EXPECT_TRUE(web::valid_user_name(n, why)) << n;
    for (const char* n : {"", "ann lee", "a:b", "tab\there", std::string(33, 'x').c_str(), "caf\xC3\xA9"})
        EXPECT_FALSE(web::valid_user_name(n, why)) << n;
    EXPECT_TRUE(web::valid_password("12345678", why));
    EXPECT_TRUE(web::valid_password("with blanks and \xC3\xA9", why));
    EXPECT_FALSE(web::valid_password("1234567", why));
    EXPECT_FALSE(web::valid_password("line\nbreak1", why));
    EXPECT_FALSE(web::valid_password(std::string(1025, 'x'), why));
}

// Written mode 0600 whatever the mask, through a symbolic link to the
// sysop's own file, and read back as written.
TEST(UsersFile, WrittenPrivateThroughItsLinkAndReadBack) {
    bct::TempDir dir("users");
    mode_t was = ::umask(0);
    fs::path real = dir.path("keep/sysop-users"), link = dir.path("config/bellcote/sysop-users");
    fs::create_directories(real.parent_path());
    fs::create_directories(link.parent_path());
    fs::create_symlink(real, link);
    std::string why;
    std::vector<web::UserEntry> users = {{"ann", "$argon2id$one"}, {"bob", "$argon2id$two"}};
    ASSERT_TRUE(web::write_users(link.string(), users, why)) << why;
    ::umask(was);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(mode_of(real), 0600u);
    EXPECT_EQ(web::users_file_problem(link.string()), "");
    std::vector<web::UserEntry> back;
    ASSERT_TRUE(web::read_users(link.string(), back, why)) << why;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].name, "bob");
    EXPECT_EQ(back[1].hash, "$argon2id$two");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(real.parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file left beside it";
}

TEST(UsersFile, AFileOthersMayReadIsNotTrusted) {
    bct::TempDir dir("users");
    fs::path p = dir.path("sysop-users");
    EXPECT_NE(web::users_file_problem(p.string()).find("--add-user"), std::string::npos);
    dir.write("sysop-users", "ann:$argon2id$x\n");
    for (mode_t m : {0644, 0640, 0604, 0660, 0602}) {
        ::chmod(p.c_str(), m);
        EXPECT_NE(web::users_file_problem(p.string()).find("chmod 600"), std::string::npos) << std::oct << m;
    }
    ::chmod(p.c_str(), 0600);
    EXPECT_EQ(web::users_file_problem(p.string()), "");
    EXPECT_NE(web::users_file_problem(dir.path().string()).find("not a regular file"), std::string::npos);
}

TEST(UsersFile, ALineThatIsNoUserStopsTheRead) {
    bct::TempDir dir("users");
    std::string why;
    std::vector<web::UserEntry> users;
    dir.write("ok", "# comment\n\nann:$argon2id$x\r\n");
    ASSERT_TRUE(web::read_users(dir.path("ok").string(), users, why)) << why;
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].hash, "$argon2id$x");
    for (const char* bad : {"ann\n", "ann:plain\n", "ann lee:$x\n", ":$x\n"}) {
        dir.write("bad", bad);
        EXPECT_FALSE(web::read_users(dir.path("bad").string(), users, why)) << bad;
        EXPECT_NE(why.find("line 1"), std::string::npos) << why;
    }
    EXPECT_TRUE(web::read_users(dir.path("missing").string(), users, why));
    EXPECT_TRUE(users.empty());
}

TEST(UsersFile, APasswordMatchesItsHashOnly) {
    std::string a, b;
    ASSERT_TRUE(web::hash_password("horse battery staple", a));
    ASSERT_TRUE(web::hash_password("horse battery staple", b));
    EXPECT_EQ(a.rfind("$argon2id$", 0), 0u) << a;
    EXPECT_NE(a, b) << "salted";
    EXPECT_TRUE(web::password_matches(a, "horse battery staple"));
    EXPECT_FALSE(web::password_matches(a, "horse battery stapl"));
    EXPECT_FALSE(web::password_matches("$argon2id$garbage", "horse battery staple"));
    EXPECT_FALSE(web::password_matches("", ""));
}

}  // namespace
