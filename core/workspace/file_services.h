#pragma once

// Read-only access to the user's files for the file explorer, the project
// picker and the file viewer. Stateless: every call stands alone, and paths
// are used exactly as given (relative to the working folder, no tilde
// expansion, no normalisation).

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FileEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
    std::uint64_t size = 0;
    // Whole seconds since the last modification: an age, 0 when unknown or
    // in the future.
    std::uint64_t modified = 0;
};

constexpr std::uint64_t DEFAULT_TEXT_LIMIT_BYTES = 2'000'000;
constexpr std::uint64_t DEFAULT_BASE64_LIMIT_BYTES = 25'000'000;

// "HOME" when it is set and UTF-8, otherwise the working folder.
Result<std::string> default_root();

// One folder level without following symbolic links: directories first, then
// by lower-cased name, ties in the order the folder yielded them. An entry
// deleted while the folder is being listed is left out.
Result<std::vector<FileEntry>> list_dir(std::string const& path);

// The entry `name` of the open folder `folder_fd`, listed under
// `folder_path`; nothing when it no longer exists.
Result<std::optional<FileEntry>> read_folder_entry(int folder_fd, std::string const& folder_path, char const* name);

// The file as text, invalid UTF-8 replaced by U+FFFD.
Result<std::string> read_file_text(std::string const& path, std::optional<std::uint64_t> max_bytes);

// The file's bytes in padded standard Base64, without line breaks.
Result<std::string> read_file_base64(std::string const& path, std::optional<std::uint64_t> max_bytes);
