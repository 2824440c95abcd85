// The one way a file a user names or a command finds (an input, an
// output, a module, SHA256SUMS, reference results) is looked at, opened
// and read.  Names are UTF-8 on every system (utf8_paths.h): Windows gets
// them through its wide-character calls.  A file is opened before its
// kind is asked, and the kind asked of the open descriptor, so that what
// is read is what was looked at; the open never waits for a FIFO's
// writer.  Only a regular file has a size known before it is read: a
// FIFO, a device (/dev/zero) or a terminal is refused unless the caller
// streams by nature (the table command's inputs), and whatever is read
// whole or hashed is read with a bound, never forever.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <string>

namespace hostkit {

enum class FileKind { missing, regular, folder, fifo, socket, terminal, character_device, block_device, other };

// What a path names, symbolic links followed.
struct PathFacts {
    FileKind kind = FileKind::missing;
    uint64_t size = 0;     // a regular file's bytes
    int error_number = 0;  // why it could not be looked at (ENOENT: there is nothing)
};
PathFacts look_at(const std::string& path);

// Which kinds an open takes: a regular file only, or also what a program
// writes while it is read (a FIFO, a socket, a terminal), for a command
// whose job is streaming.
enum class Accepts { regular_file, regular_file_or_stream };

// A file open for reading.  The caller closes `stream` with fclose.
struct OpenedFile {
    FILE* stream = nullptr;  // null when refused or not opened, `error` saying why
    FileKind kind = FileKind::missing;
    uint64_t size = 0;       // a regular file's bytes when it was opened
    bool missing = false;    // there is no file by that name
    std::string error;       // "it is a FIFO (named pipe), not a regular file", strerror's text
};
OpenedFile open_for_reading(const std::string& path, Accepts accepts);

// A small file (SHA256SUMS, reference results) read whole: a regular file
// of at most `max_bytes`.
struct FileContents {
    std::string bytes;
    bool missing = false;
    std::string error;  // empty when read whole
    bool ok() const { return error.empty(); }
};
FileContents read_small_file(const std::string& path, uint64_t max_bytes);

// A regular file of at most `max_bytes` given to `take` block by block
// (hashing a module): exactly the bytes it had when opened.  The error
// text, empty when every byte was read; a file that grows or shrinks
// meanwhile is an error, not a longer or shorter read.
std::string read_in_blocks(const std::string& path, uint64_t max_bytes,
                           const std::function<void(const void* block, size_t size)>& take);

// "a folder", "a FIFO (named pipe)", "a character device", ...
const char* kind_name(FileKind kind);

// `path` created or emptied for writing, as fopen's "wb"; a device or a
// pipe is written as it is.  Null, with errno set, when it cannot be.
FILE* open_for_writing(const std::string& path);

// stat and remove for a UTF-8 name, for what replaces a file in place.
int stat_path(const std::string& path, struct stat* info);
int remove_file(const std::string& path);

}  // namespace hostkit
