#pragma once

// One canvas document per project folder, kept as a plain file in
// $HOME/.tessaloom/state and named by the BLAKE3 digest of the project path.
// The documents belong to the page: the store writes and returns their text
// unchanged and reads only "projectPath" and "lastUsed" to list the projects.
// Nothing is kept in memory between calls.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SavedProject {
    std::string path;
    // The last component of the path; empty for "/".
    std::string name;
    // The document's "lastUsed" in milliseconds, or else the file's
    // modification time in seconds.
    std::int64_t last_used = 0;
};

// The state file of `project_path`, hashed exactly as given. Creates the
// state folder when it is missing.
Result<std::string> canvas_state_path(std::string const& project_path);

Status save_canvas_state(std::string const& project_path, std::string const& state);

// The stored text, or nothing when the project has no state file.
Result<std::optional<std::string>> load_canvas_state(std::string const& project_path);

// One entry per project path, most recently used first.
Result<std::vector<SavedProject>> list_saved_projects();
