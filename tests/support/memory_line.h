// A host line in memory for in-process tests: the caller's bytes scripted,
// what the door sends captured, carrier and CTS as switches, and a limit
// on what the line takes so that output can be held back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/line.h"

namespace bct {

class MemoryLine : public bc::HostLine {
public:
    std::string in;       // bytes the caller has sent and the port has not taken
    std::string out;      // bytes the port sent to the caller
    bool up = true;       // carrier
    bool clear_to_send = true;
    bool dtr = true;
    bool rts = true;
    long room = -1;       // bytes write still takes; -1: no limit
    int writes = 0;       // writes that took bytes
    std::vector<bool> dtr_changes;  // every set_dtr, in order

    int read(std::uint8_t* buf, int n) override;
    int write(const std::uint8_t* buf, int n) override;
    bool carrier() override { return up; }
    bool cts() override { return clear_to_send; }
    void set_dtr(bool on) override;
    void set_rts(bool on) override { rts = on; }
};

// A fresh memory line on COM channel 1..8; the platform owns it.
MemoryLine* attach_memory_line(int channel);

}  // namespace bct
