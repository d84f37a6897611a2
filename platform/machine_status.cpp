// How a run ends for the process, on every machine.
#include "platform/pc_hardware.h"

namespace {
constexpr int lost_output_status = 3;
bool output_lost = false;
} // namespace

void machine_output_lost() {
    output_lost = true;
}

void machine_status_power_on() {
    output_lost = false;
}

int machine_exit_status(int program_status) {
    return program_status == 0 && output_lost ? lost_output_status : program_status;
}
