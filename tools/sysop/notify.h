// The desktop's notice of a page: notify-send, where it is installed and a
// desktop session is there. Run with execvp (no shell), its output on
// /dev/null, in a session of its own; never waited for, reaped later.
#pragma once

#include <string>

namespace sysop {

// Whether notices can be given at all (notify-send on the PATH, a desktop
// session in the environment).
bool desktop_notices();
// Starts notify-send for a page; the texts are UTF-8 and are escaped for
// its markup.
void notify_page(int node, const std::string& caller, const std::string& reason);
// Reaps notify-send processes that have ended.
void reap_notices();
// notify-send's markup: & < > as entities.
std::string markup_escaped(const std::string& text);

}  // namespace sysop
