#pragma once

// Small file-system steps shared by the file services and the state store.
// Errors carry the "<description> (os error N)" text.

#include "base/glib_ptr.h"
#include "base/result.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

// `base` and `name` with one slash between them, unless `base` is empty or
// already ends with a slash.
std::string join_path(std::string_view base, std::string_view name);

struct OpenedFile {
    UniqueFd fd;
    struct stat status; // Of the open descriptor, not of the path.
};

// Opens `path` for reading, following symbolic links, without blocking on a
// FIFO that has no writer and without taking a terminal as the controlling
// one. The caller looks at what it opened before reading.
Result<OpenedFile> open_for_reading(std::string const& path);

// Up to `limit` bytes from `fd`, fewer when it ends first.
Result<std::string> read_at_most(int fd, std::size_t limit);

// The text for a path that is neither a folder nor a regular file.
inline constexpr char const* NOT_A_REGULAR_FILE_TEXT = "Path is not a regular file";

// The whole content of the regular file at `path`, following symbolic
// links. A folder fails with the system's "Is a directory" text, anything
// else that is not a regular file (a FIFO, a device) with
// NOT_A_REGULAR_FILE_TEXT, and a file of more than `limit` bytes with
// `too_large_text`: its size is looked at before anything is read, and a
// file that grows past it while read fails the same way.
Result<std::string> read_regular_file(std::string const& path, std::size_t limit, std::string const& too_large_text);

// Calls `visit` with the folder's fd and the name of each entry other than
// "." and "..", in the order the system yields them. The first error, from
// the listing or from `visit`, ends the walk and is answered.
Status for_each_dir_entry(std::string const& path, std::function<Status(int folder_fd, char const* name)> const& visit);
