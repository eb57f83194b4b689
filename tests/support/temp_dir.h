// A fresh folder of the test's own under the host's temporary folder,
// removed with everything in it when its owner goes away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bct {

class TempDir {
public:
    // The folder is named bellcote-<tag>-XXXXXX; its path is canonical.
    explicit TempDir(std::string_view tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path path(std::string_view rel) const { return dir_ / rel; }
    // Writes a file (and the folders above it), or reads one whole.
    void write(std::string_view rel, std::string_view content) const;
    std::string read(std::string_view rel) const;

private:
    std::filesystem::path dir_;
};

}  // namespace bct
