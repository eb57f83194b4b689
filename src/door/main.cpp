// The program: the stand-in PC, the framework's start-up, then the paging
// door. --help and --version are answered before anything starts.
#include <string>
#include <vector>

#include "door/paging.h"
#include "lifecycle/help.h"
#include "lifecycle/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    std::string early = bc::command_line_text(std::vector<std::string>(argv + 1, argv + argc));
    if (!early.empty()) {
        bc::host_print(early);
        return 0;
    }
    bc::platform_start(argc, argv);
    bc::program_startup();
    bc::door_main();
}
