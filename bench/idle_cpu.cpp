// The processor an idle door costs: a 10-second delay_ms on the real clock,
// measured as user + system time over wall time. Target: under 1% of a core.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

#include "lifecycle/door_state.h"
#include "platform/host/host.h"
#include "runtime/util.h"

namespace {

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

double cpu_seconds() {
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

double wall_seconds() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace

int main() {
    bc::host_use_real_clock();
    bc::door_state_reset();
    double c0 = cpu_seconds(), w0 = wall_seconds();
    bc::delay_ms(10000);
    double cpu = cpu_seconds() - c0, wall = wall_seconds() - w0;
    std::printf("idle delay_ms(10000): wall %.2f s, cpu %.3f s, share %.2f%% of one core (target < 1%%)\n",
                wall, cpu, wall > 0 ? 100.0 * cpu / wall : 0.0);
    return 0;
}
