#include "console/sysop_keys.h"

#include "console/status.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"

namespace bc {

void sysop_key() { sysop_key_action(local_read_key()); }

void sysop_key_action(std::uint8_t scan) {
    count_input_error(0);
    std::uint16_t page = 0;
    if (scan == 0x49) page = 2;
    else if (scan == 0x51) page = 3;
    else if (scan == 0x47) page = 1;
    show_status(page);
}

}  // namespace bc
