// The sysop's notifier: a program the sysop names, run on a page's events
// with execve, never through a shell, so that what a caller typed reaches
// it as arguments and nothing else. It runs in a session of its own with
// standard input, output and error on /dev/null and no other descriptor
// of the door's (the caller's socket above all). The door never waits for
// it: the runs are reaped by process id in the idle wait, and one that
// could not be started or that failed is noted in the door's log.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace bc {

// Runs of the notifier at once; past that an event is not told (a
// notifier that hangs must not fill the process table).
constexpr std::size_t NOTIFIER_RUNS_MAX = 16;

// Starts `program` with the arguments, in the door's environment with
// `env` added; `event` names the run in the notes. False (with a note)
// when it could not be started at all.
bool notifier_start(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env, const std::string& event);
// Reaps the runs that have ended, noting the ones that failed.
void notifier_reap();
// Runs not reaped yet.
std::size_t notifier_runs();

}  // namespace bc
