#pragma once

// Small file-system steps shared by the file services and the state store.
// Errors carry the "<description> (os error N)" text.

#include "result.h"

#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>

// `base` and `name` with one slash between them, unless `base` is empty or
// already ends with a slash.
std::string join_path(std::string_view base, std::string_view name);

// The whole content of the file at `path`, following symbolic links, read
// until its end whatever size it had when it was opened.
Result<std::string> read_whole_file(std::string const& path);

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

Result<DirPtr> open_dir(std::string const& path);

// The next entry other than "." and "..", or null at the end of the folder.
Result<dirent*> next_dir_entry(DIR* dir);
