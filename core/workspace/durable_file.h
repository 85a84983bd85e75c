#pragma once

// Replacing a file's whole content so that a crash, a kill or a full disk at
// any moment leaves either the old content or the new one, never a mix.

#include "base/result.h"

#include <string>
#include <string_view>

// Writes `content` to a new temporary beside `path` ("<name>.XXXXXX.tmp",
// created afresh, never through a link), flushes it to the disk and renames
// it over `path`. Whatever already sits at a temporary's name (a link, a
// FIFO, a file) is never opened for writing, so it can neither redirect nor
// hold up the save. After a failure the temporary is removed and `path` is
// untouched. Temporaries of `path` left by a killed process (and by older
// versions, "<name>.tmp") are removed by the next successful call. The file
// is readable by its owner only.
Status replace_file_contents(std::string const& path, std::string_view content);
