// The door's serial drivers on COM1 of the scripted platform, whose far end
// is a line in memory.
#pragma once

#include <string>

#include "pcbfiles/pcb_state.h"
#include "runtime/util.h"
#include "serial/drivers.h"
#include "serial/port.h"
#include "serial/serial_state.h"
#include "support/memory_line.h"
#include "support/scripted.h"

namespace sert {

class Serial : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        line = bct::attach_memory_line(1);
        bc::serial_state().com_port = 1;
        bc::pcbfiles_state().local_mode = false;  // a caller on the line
    }
    void TearDown() override {
        bc::com_close();
        Scripted::TearDown();
    }
    void open(bool fossil = false) {
        bc::serial_state().use_fossil = fossil;
        bc::com_open();
    }
    // Time slices, as the door's waits give them.
    static void slices(int n = 1) {
        for (int i = 0; i < n; ++i) bc::give_time_slice();
    }
    // Everything the receive ring holds, taken.
    static std::string received() {
        std::string s;
        while (bc::com_char_ready()) s += static_cast<char>(bc::com_read_char());
        return s;
    }
    bct::MemoryLine* line = nullptr;
};

}  // namespace sert
