// The sysop's shell, run from the console while the caller waits.
#pragma once

namespace bc {

void shell_to_dos();

}  // namespace bc
