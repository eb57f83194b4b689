// PCBOARD.SYS and the user record: not built yet.
#include "pcbfiles/pcboard_sys.h"

namespace bc {

void read_pcboard_sys() {}
void load_pcboard_sys() {}
void read_user_record(std::uint16_t) {}
void load_user_record() {}
void save_pcboard_sys() {}
void update_pcboard_sys() {}
void blank_pcboard_sys() {}
void write_user_record(std::uint16_t) {}
void save_user_record() {}

}  // namespace bc
