// The scripted platform: a fresh platform and DoorState per test, a
// virtual clock, scripted local keys, the local screen and the speaker kept
// in memory, a private temporary folder as the current directory, and the
// process exit turned into a result the test can check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fresh_platform.h"
#include "support/temp_dir.h"

namespace bct {

namespace fs = std::filesystem;

class Scripted : public FreshPlatform {
protected:
    void SetUp() override;
    void TearDown() override;

    // The virtual clock's start; the default is 2026-12-22 12:00:00.
    void set_time(int hour, int minute, int second = 0, int year = 2026, int month = 12, int day = 22);

    // The framework's start-up (local screen, debug switch, retry count,
    // DoorState defaults from the arguments), as the program runs it.
    void start_door();

    // Runs fn; the exit code if the door ended inside it, else -1.
    int run(const std::function<void()>& fn);

    // Local keys: text as typed (each byte a key), or PC key codes
    // ((scan << 8) | character; F10 is 0x4400).
    void keys(const std::string& text);
    void key(std::uint16_t pc_key);
    // Runs fn when the virtual clock has moved on by ms from now (checked
    // at every idle wait).
    void at_ms(std::int64_t ms, std::function<void()> fn);

    void env(const std::string& name, const std::string& value);
    void args(const std::vector<std::string>& a);

    // The local screen: all rows (trailing blanks cut), joined with "\n".
    std::string screen() const;
    std::string row(int r) const;  // from 1
    std::uint8_t attr(int col, int row) const;  // from 1

    // A file in the test's folder.
    fs::path path(const std::string& name) const { return dir_ / name; }
    void write_file(const std::string& name, const std::string& content) const;
    std::string read_file(const std::string& name) const;
    const fs::path& dir() const { return dir_; }

    // Everything shown from now on, as it is sent (through the debug log).
    void capture_output();
    std::string captured();

    // Milliseconds of virtual time since SetUp.
    std::int64_t elapsed_ms() const;

private:
    std::optional<TempDir> tmp_;
    fs::path dir_;
    fs::path old_cwd_;
    std::int64_t start_us_ = 0;
};

}  // namespace bct
