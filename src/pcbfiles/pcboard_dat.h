// PCBOARD.DAT, the system configuration.
#pragma once

namespace bc {

void load_pcboard_dat();

}  // namespace bc
