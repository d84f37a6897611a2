#include "files/std_streams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

void guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open gives the lowest free descriptor, which is `fd`.
        const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened != fd && opened >= 0) close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Into a file or a pipe, a buffer that holds the longest of the programs' texts (a --help
    // is about 4 KiB), so that a failure shows at the last flush with its reason instead of
    // in a write of the stream's own that leaves only the error flag behind.
    if (isatty(1) == 0) {
        static char buffer[1 << 16];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    }
}

int finish_standard_output(const char* program, int status, int failure_status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int reason = errno;
    if (flushed && !std::ferror(stdout)) return status;
    // Unflushed output failed just now with `reason`; output already gone failed earlier.
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                 !flushed && reason != 0 ? std::strerror(reason) : "a write failed");
    return status == 0 ? failure_status : status;
}
