#pragma once
// Standard output that cannot fail unnoticed.

// Call first thing. A closed standard descriptor (0, 1 or 2) is opened on /dev/null the wrong
// way round, so that writes to a closed standard output fail (instead of landing in the first
// file the program opens, which would get descriptor 1), and SIGPIPE and SIGXFSZ are ignored,
// so that a write into a pipe whose reader has gone, or past the file size limit, fails (EPIPE,
// EFBIG) like any other write instead of ending the process. Standard output into a file or a
// pipe gets a 64 KiB buffer, so that a failure is seen at the last flush with its reason.
void guard_standard_streams();

// Call last thing: flushes standard output. When it could not be written whole (a full disk,
// a closed descriptor, a pipe with no reader), prints "PROGRAM: cannot write to standard
// output: REASON" on standard error and returns `failure_status` if `status` was 0 (a status
// that already says a failure is kept). Otherwise returns `status`.
int finish_standard_output(const char* program, int status, int failure_status);
