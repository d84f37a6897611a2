#pragma once
// The PCX reader's input stream: a file opened "rb", read unbuffered until the reader attaches
// a buffer of its own (the 4096-byte `fbuf`), and through that buffer from then on.
//
// A standard stream takes a caller's buffer only before its first read; the reader reads the
// header and probes the trailer first, then attaches `fbuf`. So the stream keeps the file itself
// unbuffered and does its own buffering over it.
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct pcx_stream {
    std::FILE* file; // opened "rb", unbuffered: every read here is one read of the file
    uint8_t* buffer; // the attached buffer, or null: bytes come straight from the file
    size_t capacity; // size of the attached buffer
    size_t next;     // index in `buffer` of the next byte to hand out
    size_t filled;   // number of bytes in `buffer` that hold file data
    bool error;      // a read of the file failed
    bool nowhere;    // the last seek aimed before the start of the file: reads give end of data
};

enum : int { pcx_stream_end = -1 }; // what pcx_stream_read_byte gives at end of data or on error

enum class pcx_seek_from { start, end };

// Opens `name` for reading with mode "rb". Returns false when it cannot be opened or is not a
// regular file.
bool pcx_stream_open(pcx_stream* stream, const char* name);
// Closes the file. The attached buffer, if any, stays with its owner.
void pcx_stream_close(pcx_stream* stream);

// The next byte (0..255), or pcx_stream_end at end of data or when the read failed.
int pcx_stream_read_byte(pcx_stream* stream);
// Reads up to `count` items of `size` bytes into `dest`; returns the number of whole items read.
size_t pcx_stream_read(pcx_stream* stream, void* dest, size_t size, size_t count);
// The position of the next byte to be read, from the start of the file; -1 when unknown.
long pcx_stream_tell(const pcx_stream* stream);
// Moves to `offset` bytes from the start or the end of the file. Returns 0 on success; -1 when
// the position would lie before the start of the file (reads then give end of data until the
// next seek) or the file cannot seek.
int pcx_stream_seek(pcx_stream* stream, long offset, pcx_seek_from origin);
// True once a read of the file has failed.
bool pcx_stream_error(const pcx_stream* stream);
// Attaches `buffer` of `capacity` bytes to a stream that has none yet: from now on the file is
// read in pieces of up to `capacity` bytes into it, starting at the current position.
void pcx_stream_set_buffer(pcx_stream* stream, uint8_t* buffer, size_t capacity);
