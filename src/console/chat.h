// The sysop's chat with the caller.
#pragma once

namespace bc {

void sysop_chat();

}  // namespace bc
