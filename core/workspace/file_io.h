#pragma once

// Small file-system steps shared by the file services and the state store.
// Errors carry the "<description> (os error N)" text.

#include "base/result.h"

#include <functional>
#include <string>
#include <string_view>

// `base` and `name` with one slash between them, unless `base` is empty or
// already ends with a slash.
std::string join_path(std::string_view base, std::string_view name);

// The whole content of the file at `path`, following symbolic links, read
// until its end whatever size it had when it was opened.
Result<std::string> read_whole_file(std::string const& path);

// Calls `visit` with the folder's fd and the name of each entry other than
// "." and "..", in the order the system yields them. The first error, from
// the listing or from `visit`, ends the walk and is answered.
Status for_each_dir_entry(std::string const& path, std::function<Status(int folder_fd, char const* name)> const& visit);
