// The files the door writes, checked before it writes any of them.
#pragma once

#include <string_view>

namespace bc {

// Ends the door (nothing written) when no users file is named, when two
// of the files it writes are one file (the caller log's 64-byte lines must
// never land among the users file's 400-byte records), or when one of them
// cannot be written (a read-only folder, a full disk), naming its host path
// and the host's reason. The caller log is given apart: it is not in force
// until this check has passed.
void check_written_files(std::string_view caller_log);

}  // namespace bc
