// PCBOARD.DAT: not built yet.
#include "pcbfiles/pcboard_dat.h"

namespace bc {

void load_pcboard_dat() {}

}  // namespace bc
