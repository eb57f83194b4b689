// Renaming and copying whole files, for the interface files written back
// to the BBS.
#pragma once

#include <string_view>

namespace bc {

// int 21h 56h. DOS refuses a target that exists; with replace the
// platform swaps the new file in for it in one step, so a reader sees
// either the old file or the new one, never a part.
bool rename_file(std::string_view from, std::string_view to, bool replace);

enum class CopyResult { Copied, NoSource, NoTarget, DiskFull, ReadFailed };
// Copies from into to (created or truncated). A copy that fails half-way
// (disk full, read error) deletes the part written.
CopyResult copy_file(std::string_view from, std::string_view to);

}  // namespace bc
