// A build without libpng (the browser's): the landscape is written as its three PCX files alone.
#include <cerrno>

#include "precise_files.h"

bool precise_files_available() {
    return false;
}

int precise_file_write(std::FILE*, int, const landscape_precise&) {
    return ENOSYS;
}
