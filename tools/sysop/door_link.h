// bellcote-sysop's connection to one door's served console: the socket
// found in a sysop folder, checked to be a door of the folder's owner (or
// root), and the door's hello and status read within a time limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/host/console_wire.h"
#include "platform/host/unique_fd.h"

namespace sysop {

struct DoorSeen {
    std::string socket;  // the socket's path
    bc::WireHello hello;
    bc::WireStatus status;
};

class DoorLink {
public:
    // Connects and reads the hello and the status; false (with why()) when
    // nothing answers in time or the peer is no door to trust.
    bool open(const std::string& socket_path, std::chrono::milliseconds limit);
    const DoorSeen& seen() const { return seen_; }
    const std::string& why() const { return why_; }
    // The door answered with its refusal (why() holds its line).
    bool refused() const { return refused_; }
    int fd() const { return fd_.get(); }
    // Reads what the door sent within the limit, messages appended.
    bool read_for(std::chrono::milliseconds limit);
    bool next(bc::WireType& type, std::string& body) { return bc::wire_take(in_, type, body); }
    bool send(const std::string& message);
    bool closed() const { return closed_; }

private:
    bc::UniqueFd fd_;
    DoorSeen seen_;
    std::string in_;
    std::string why_;
    bool closed_ = false;
    bool refused_ = false;
};

// A host text (a path, a door's line) with no control characters, for a terminal.
std::string printable(std::string s);

// Every folder's doors: a socket that nothing answers on (a killed door's)
// or that no trusted door holds is left out; a door that refused this user
// is left out too, its socket and line added to `refusals`.
std::vector<DoorSeen> find_doors(std::chrono::milliseconds limit_each, std::vector<std::string>* refusals = nullptr);

}  // namespace sysop
