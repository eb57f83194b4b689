// Carrier watch and modem control.
#pragma once

namespace bc {

void check_carrier();
// A signal from the BBS (SIGHUP, SIGTERM) ends the call as a carrier loss
// does, without the wait and the message: sets forced_logoff; true when
// such a signal came.
bool end_signal_seen();
void drop_carrier();
void go_off_hook();
void read_modem_response();

}  // namespace bc
