#include <gtest/gtest.h>

#include "lifecycle/lifecycle_state.h"
#include "runtime/shell_name.h"
#include "support/fresh_platform.h"

namespace {

using ShellName = bct::FreshPlatform;

TEST_F(ShellName, TheSysopsShellAndTheCommandShell) {
    struct { const char* comspec; const char* shell; const char* sysops; const char* commands; } cases[] = {
        {"/bin/bash", "/bin/zsh", "/bin/bash", "/bin/bash"},
        {"C:\\COMMAND.COM", "/bin/zsh", "/bin/zsh", "/bin/sh"},
        {nullptr, "/usr/bin/fish", "/usr/bin/fish", "/bin/sh"},
        {nullptr, nullptr, "/bin/sh", "/bin/sh"}};
    for (auto c : cases) {
        if (c.comspec) bc::lifecycle_state().comspec = c.comspec;
        else bc::lifecycle_state().comspec.clear();
        if (c.shell) bc::host_env_put("SHELL", c.shell);
        else bc::host_env_remove("SHELL");
        EXPECT_EQ(bc::sysop_shell(), c.sysops) << (c.comspec ? c.comspec : "-");
        EXPECT_EQ(bc::command_shell(), c.commands) << (c.comspec ? c.comspec : "-");
    }
}

TEST_F(ShellName, APosixShellByItsFileName) {
    for (const char* yes : {"sh", "/bin/bash", "C:\\BIN\\zsh", "/usr/bin/dash"}) EXPECT_TRUE(bc::posix_shell_name(yes)) << yes;
    for (const char* no : {"", "C:\\COMMAND.COM", "/usr/bin/fish", "/bin/bash2", "/bin/"}) EXPECT_FALSE(bc::posix_shell_name(no)) << no;
}

}  // namespace
