// Renaming and copying whole files, for the interface files written back
// to the BBS.
#pragma once

#include <string_view>

namespace bc {

// int 21h 56h; DOS refuses a target that exists. (A file replaced whole
// is written through fio_create_replacement.)
bool rename_file(std::string_view from, std::string_view to);

enum class CopyResult { Copied, NoSource, NoTarget, DiskFull, ReadFailed };
// Copies from into to (created or truncated). A copy that fails half-way
// (disk full, read error) deletes the part written.
CopyResult copy_file(std::string_view from, std::string_view to);

}  // namespace bc
