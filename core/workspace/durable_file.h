#pragma once

// Replacing a file's whole content so that a crash, a kill or a full disk at
// any moment leaves either the old content or the new one, never a mix.

#include "base/result.h"

#include <string>
#include <string_view>

// Writes `content` to "<path>.tmp", flushes it to the disk and renames it over
// `path`. After a failure the temporary is removed and `path` is untouched; a
// temporary left by a killed process is reused and renamed away by the next
// successful call for the same path. The file is readable by its owner only.
Status replace_file_contents(std::string const& path, std::string_view content);
