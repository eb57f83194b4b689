// What every fuzz target shares: a fresh platform and DoorState for each
// input, with its own environment and the virtual clock, a private folder
// as drive C holding a copy of the example node, and the process exit
// turned into a result. Nothing is ever run as a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bcf {

// The parts of an input, split at SEPARATOR; missing parts are empty.
constexpr std::string_view SEPARATOR = "\n@@@@\n";
std::vector<std::string> split(const std::uint8_t* data, std::size_t size, std::size_t parts);

class Node {
public:
    // A fresh copy of the example node, a fresh platform and DoorState,
    // the clock at 2026-12-22 12:00.
    Node();
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    void write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

    void env(const std::string& name, const std::string& value) const;
    void args(const std::vector<std::string>& a) const;
    // Bytes as the local keyboard sends them.
    void keys(std::string_view bytes) const;

    // Runs fn; the exit code if the program ended inside it, else -1. A
    // wait that outlasts a minute of virtual time ends the call (as the
    // sysop would); one that does not end then is a hang and aborts.
    int run(const std::function<void()>& fn) const;
};

// The whole paging door on the node as a caller start runs it, with the
// keys typed ahead (a reason and a key that ends the ringing when empty).
// flags: bit 0 NOCD (the carrier stays), bits 1-2 the mode letter (none,
// G, N, R), bit 3 LOCAL, bit 4 the clock at 23:30 instead of 12:00.
// Checks what every run must give: exit code 0 or 99, and after 99 the
// PCBOARD.SYS and the users file as they were. Without local_keys nothing
// is typed at the local keyboard (the caller's line brings the keys).
void run_door(const Node& n, std::uint8_t flags, std::string_view keys = {}, bool local_keys = true);

// Start-up and open_door on the example node, the carrier kept: the state
// a door has when it shows its first text. False when the door ended.
bool open_example_door(const Node& n);

// Aborts with the message: the fuzzer reports the input.
[[noreturn]] void fail(const std::string& what);

}  // namespace bcf
