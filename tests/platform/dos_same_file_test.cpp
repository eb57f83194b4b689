// Whether two DOS names are one host file, before the door writes either.
#include <unistd.h>

#include "platform/dos_fixture.h"

namespace {

class SameFile : public bct::DosFixture {
protected:
    void SetUp() override {
        DosFixture::SetUp();
        write_file("USERS", std::string(400, 'u'));
        write_file("CALLER1", "");
        mkdir("SUB");
        ASSERT_EQ(::symlink(path("USERS").c_str(), path("LINKED").c_str()), 0);
        ASSERT_EQ(::link(path("USERS").c_str(), path("SUB/HARD").c_str()), 0);
    }
};

struct Pair {
    const char* a;
    const char* b;
    bool same;
};

class SameFilePairs : public SameFile, public ::testing::WithParamInterface<Pair> {};

TEST_P(SameFilePairs, Compared) {
    const Pair& p = GetParam();
    EXPECT_EQ(bc::dos_same_file(p.a, p.b), p.same) << p.a << " / " << p.b;
    EXPECT_EQ(bc::dos_same_file(p.b, p.a), p.same) << p.b << " / " << p.a;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SameFilePairs,
    ::testing::Values(Pair{"USERS", "users", true}, Pair{"USERS", "C:USERS", true}, Pair{"USERS", "LINKED", true},
                      Pair{"USERS", "SUB\\HARD", true}, Pair{"USERS", "SUB\\..\\USERS", true},
                      Pair{"USERS", "CALLER1", false},
                      // Not made yet: one name, or two that differ.
                      Pair{"NEW.LOG", "new.log", true}, Pair{"NEW.LOG", ".\\SUB\\..\\NEW.LOG", true},
                      Pair{"NEW.LOG", "SUB\\NEW.LOG", false}, Pair{"NEW.LOG", "USERS", false},
                      // Names that can never be written as files.
                      Pair{"NONE\\X", "NONE\\X", false}, Pair{"SUB", "sub", false}, Pair{"", "", false},
                      Pair{"*.LOG", "*.LOG", false}));

}  // namespace
