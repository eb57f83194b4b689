// Carrier watch and modem control.
#pragma once

namespace bc {

void check_carrier();
void drop_carrier();
void go_off_hook();
void read_modem_response();

}  // namespace bc
