// The program: the stand-in PC, the framework's start-up, then the paging
// door.
#include "door/paging.h"
#include "lifecycle/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    bc::platform_start(argc, argv);
    bc::program_startup();
    bc::door_main();
}
