// The status rows. Until they are built the caller window is the whole
// screen less the two rows kept for them, and nothing is drawn there.
#include "console/status.h"

#include "console/console_state.h"

namespace bc {

void open_status_line() {}
void show_status(std::uint16_t page) { console_state().status_page = page; }
void close_status_line() {}

}  // namespace bc
