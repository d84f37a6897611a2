// "The cores" of every program: the cores the process may run on (args/cores.h), which the
// machines' and the tour's default --threads (up to 8) and the headless encoder's threads are
// made of. Checked in children held to some of the cores, and in a run under
// `taskset -c 0-1` (the CTest test cores.held_by_taskset, which sets FLYOVER_CORES_GIVEN).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "args/cores.h"
#include "platform/hd_options.h"
#include "platform/lfb_device.h"
#include "tour/tour_args.h"

namespace {

// What each program makes of the cores, all of which must say `held` (and up to 8 for the
// default threads). Returns an empty string, or what disagreed.
std::string what_differs(int32_t held) {
    const int32_t want_threads = std::min(held, int32_t{8});
    if (cores_allowed() != held) return "cores_allowed " + std::to_string(cores_allowed());
    if (default_threads() != want_threads)
        return "default_threads " + std::to_string(default_threads());
    if (machine_lfb_default_threads() != want_threads)
        return "the machines' default " + std::to_string(machine_lfb_default_threads());
    if (hd_request_default().threads != want_threads)
        return "the machines' --threads default " + std::to_string(hd_request_default().threads);
    const char* argv[] = {"flyover-tour", "ride.gpx", "--video", "v.mp4"};
    tour_args a;
    char message[300];
    if (read_tour_args(4, argv, &a, message, sizeof message) != 0) return message;
    if (tour_threads(a) != want_threads)
        return "the tour's default " + std::to_string(tour_threads(a));
    const char* given[] = {"flyover-tour", "ride.gpx", "--video", "v.mp4", "--threads", "13"};
    if (read_tour_args(6, given, &a, message, sizeof message) != 0) return message;
    if (tour_threads(a) != 13)
        return "the tour's --threads 13 gave " + std::to_string(tour_threads(a));
    return "";
}

// In a child held to 1, 2, 9 and all of the cores this test may use.
TEST(cores, are_those_the_process_may_run_on_for_every_program) {
    cpu_set_t given;
    CPU_ZERO(&given);
    ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &given)) cpus.push_back(cpu);
    }
    for (const size_t held : {size_t{1}, size_t{2}, size_t{9}, cpus.size()}) {
        if (held > cpus.size()) continue;
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            close(pipe_ends[0]);
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < held; ++i) CPU_SET(cpus[i], &some);
            std::string said = sched_setaffinity(0, sizeof some, &some) == 0
                                   ? what_differs(static_cast<int32_t>(held))
                                   : "sched_setaffinity failed";
            const ssize_t written = write(pipe_ends[1], said.data(), said.size());
            _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
        }
        close(pipe_ends[1]);
        std::string said;
        char chunk[256];
        for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
            said.append(chunk, static_cast<size_t>(n));
        close(pipe_ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(said, "") << held << " cores";
    }
}

// The whole test program run under taskset: the cores it was given, not the machine's.
TEST(cores, under_taskset) {
    const char* given = std::getenv("FLYOVER_CORES_GIVEN");
    if (given == nullptr) GTEST_SKIP() << "run by the CTest test cores.held_by_taskset";
    EXPECT_EQ(what_differs(std::atoi(given)), "");
}

} // namespace
