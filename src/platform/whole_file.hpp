// A file the program writes for the user: written whole or not at all, and
// never through what another user put in its place.
#pragma once

#include <cstddef>
#include <string>

// Writes the content onto fd: 0 when all of it went, the errno of the write
// that failed, or -1 with cause holding the writer's own reason.
using ContentWriter = int (*)(int fd, void* context, char* cause, std::size_t size);

// Writes path with write. "-" is standard output, written as it is; a reader
// gone (EPIPE) ends the program as a filter ends. Otherwise path, followed
// through links as a shell's ">" follows them, but only through the user's
// own links and root's, must be a regular file the user may write, or none
// yet. The
// content goes to a short temporary name beside it, which is renamed over it
// once whole, with the replaced file's mode (and owner and group, where the
// user may give them); a hard link to it keeps the old content. Anything else
// (a FIFO, a device, a socket, a folder) is refused without being opened.
// The signals that end a run wait while the temporary file exists, so that
// none leaves it behind; a file-size limit is a failure like a full disk.
// False on failure, with message "cannot write PATH: CAUSE".
bool write_whole_file(const std::string& path, ContentWriter write, void* context,
                      std::string& message);
