// flyover-tour: a GPS track flown over a landscape and filmed (tour_run.h).
#include <cstdio>

#include "files/std_streams.h"
#include "tour/tour_args.h"
#include "tour/tour_run.h"

// Reads the command line, then prints the usage or the version, or hands the arguments to
// run_tour, whose result becomes the exit status. Arguments that cannot be read end it with a
// message and status 1.
int main(int argc, char** argv) {
    guard_standard_streams();
    tour_args args;
    char message[300];
    if (read_tour_args(argc, argv, &args, message, sizeof message) != 0) {
        std::fprintf(stderr, "flyover-tour: %s\n", message);
        return 1;
    }
    if (args.help) {
        std::fputs(tour_usage, stdout);
        return finish_standard_output("flyover-tour", 0, 1);
    }
    if (args.version) {
        std::printf("flyover-tour %s\n", FLYOVER_VERSION);
        return finish_standard_output("flyover-tour", 0, 1);
    }
    return run_tour(args);
}
