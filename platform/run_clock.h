#pragma once
// The run's real time, as the machines measure it. The program's own rate line counts whole
// calendar seconds (a run of 1.5 s may count as one second or two, a run inside one second
// prints nothing); the machine knows the real time from the switch into graphics mode to the
// switch back, and the frames presented in between, and says so in one line on stderr at exit:
//
//   flyover: 105 frames in 1.50 s, 70.0 frames a second (measured)
#include <cstdint>

// The program entered graphics mode; `frames` is the machine's count of presented frames so far.
void run_clock_start(int32_t frames);
// The program went back to text mode with the count at `frames`.
void run_clock_stop(int32_t frames);
// Called once from machine_boot: the line comes at exit, after the program's own output, when
// a run started and stopped.
void run_clock_report_at_exit(const char* program);
