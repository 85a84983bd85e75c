#pragma once

// One canvas document per project folder, kept as a plain file in
// $HOME/.tessaloom/state and named by the BLAKE3 digest of the project path.
// The documents belong to the page: the store writes and returns their text
// unchanged and reads only "projectPath" and "lastUsed" to list the projects.
// Nothing is kept in memory between calls.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The steps of the listing, apart from the files they read.

// Whether a folder entry is a state document: its extension is exactly "json"
// and the name does not start with that dot.
bool is_state_file_name(std::string_view name);

// The project a document's text describes, or nothing when it is to be
// skipped (not JSON, no non-empty string "projectPath"). `fallback_last_used`
// is asked only when "lastUsed" is not a signed 64-bit integer.
std::optional<SavedProject> saved_project_from_document(
    std::string_view text, std::function<std::int64_t()> const& fallback_last_used);

// The list as documents are added: one entry per project path, the larger
// last_used winning and the first one read on a tie.
class SavedProjectList {
public:
    void add(SavedProject project);
    std::vector<SavedProject> sorted() &&; // Most recently used first.

private:
    std::vector<SavedProject> m_projects;
    std::unordered_map<std::string, std::size_t> m_index_by_path;
};
