#include "assets/pcx_stream.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the next piece of the file into the attached buffer. Returns false at end of data.
bool refill(pcx_stream* stream) {
    stream->next = 0;
    stream->filled = std::fread(stream->buffer, 1, stream->capacity, stream->file);
    if (stream->filled == 0) {
        if (std::ferror(stream->file)) stream->error = true;
        return false;
    }
    return true;
}

} // namespace

bool pcx_stream_open(pcx_stream* stream, const char* name) {
    *stream = pcx_stream{};
    // Only a regular file is read: a FIFO or a device could block the program or never end.
    // Opened without waiting (a FIFO with no writer would block the open itself), then checked.
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    stream->file = fdopen(fd, "rb");
    if (stream->file == nullptr) {
        close(fd);
        return false;
    }
    // Before any read: the standard stream keeps no buffer, this record does the buffering.
    std::setvbuf(stream->file, nullptr, _IONBF, 0);
    return true;
}

void pcx_stream_close(pcx_stream* stream) {
    if (stream->file != nullptr) std::fclose(stream->file);
    *stream = pcx_stream{};
}

int pcx_stream_read_byte(pcx_stream* stream) {
    if (stream->nowhere) return pcx_stream_end;
    if (stream->buffer == nullptr) {
        const int c = std::fgetc(stream->file);
        if (c == EOF) {
            if (std::ferror(stream->file)) stream->error = true;
            return pcx_stream_end;
        }
        return c;
    }
    if (stream->next == stream->filled && !refill(stream)) return pcx_stream_end;
    return stream->buffer[stream->next++];
}

size_t pcx_stream_read(pcx_stream* stream, void* dest, size_t size, size_t count) {
    if (stream->nowhere || size == 0 || count == 0) return 0;
    if (stream->buffer == nullptr) {
        const size_t items = std::fread(dest, size, count, stream->file);
        if (items < count && std::ferror(stream->file)) stream->error = true;
        return items;
    }
    auto* out = static_cast<uint8_t*>(dest);
    const size_t wanted = size * count;
    size_t done = 0;
    while (done < wanted) {
        if (stream->next == stream->filled && !refill(stream)) break;
        size_t piece = stream->filled - stream->next;
        if (piece > wanted - done) piece = wanted - done;
        std::memcpy(out + done, stream->buffer + stream->next, piece);
        stream->next += piece;
        done += piece;
    }
    return done / size;
}

long pcx_stream_tell(const pcx_stream* stream) {
    if (stream->nowhere) return -1;
    const long file_position = std::ftell(stream->file);
    if (file_position < 0) return -1;
    return file_position - static_cast<long>(stream->filled - stream->next);
}

int pcx_stream_seek(pcx_stream* stream, long offset, pcx_seek_from origin) {
    stream->next = 0;
    stream->filled = 0;
    const int whence = origin == pcx_seek_from::start ? SEEK_SET : SEEK_END;
    if (std::fseek(stream->file, offset, whence) != 0) {
        // A position before the start of the file (or a file that cannot seek): there is
        // nothing to read until the next seek lands.
        stream->nowhere = true;
        return -1;
    }
    stream->nowhere = false;
    return 0;
}

bool pcx_stream_error(const pcx_stream* stream) {
    return stream->error;
}

void pcx_stream_set_buffer(pcx_stream* stream, uint8_t* buffer, size_t capacity) {
    stream->buffer = buffer;
    stream->capacity = capacity;
    stream->next = 0;
    stream->filled = 0;
}
