// The one main of every program on the PC (flyover, flyover-headless, the pinned-level test
// programs, the page): the machine each links decides where keys and pictures go.
#include <cstdio>
#include <cstring>
#include <new>

#include "app/lifecycle.h"
#include "files/std_streams.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    guard_standard_streams();
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const char* program = slash != nullptr ? slash + 1 : argc > 0 ? argv[0] : "flyover";
    int status = 2;
    try {
        machine_boot(argc, argv);
        status = machine_exit_status(flyover_main());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory\n", program);
        return 2;
    }
    // Output that never reached standard output is a failure too (status 3).
    return finish_standard_output(program, status, 3);
}
