#pragma once

// Reading files of an agent's store. The agents append to their history
// files for ever, so a caller polled every 1.5 s reads only a fixed window at
// their end, whatever their size.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

inline constexpr std::uint64_t ONE_MIB = 1024 * 1024;
inline constexpr std::uint64_t SIXTY_FOUR_KIB = 64 * 1024;

// The last `window_bytes` of the file (fewer when it is smaller), read from
// that point to the end. Null when the file's metadata cannot be read (the
// agent has not written it); empty when the file is empty. Failing to open,
// measure, position or read the file gives the OS error's text.
Result<std::optional<std::string>> read_file_tail(std::filesystem::path const& path, std::uint64_t window_bytes);

// Whether the path's metadata can be read, symbolic links followed. The
// locators answer "nothing found" when an agent's file or folder is absent.
bool has_metadata(std::filesystem::path const& path);

// Reads a whole file; an error carries the OS error's text.
Result<std::string> read_whole_file(std::filesystem::path const& path);

// The first `max_bytes` of a file (all of it when it is smaller); an error
// carries the OS error's text.
Result<std::string> read_file_head(std::filesystem::path const& path, std::uint64_t max_bytes);
