#pragma once

// One canvas document per project folder, kept as a plain file in
// $HOME/.tessaloom/state and named by the BLAKE3 digest of the project path.
// The documents belong to the page: the store writes and returns their text
// unchanged and reads only "projectPath" and "lastUsed" to list the projects.
// Nothing is kept in memory between calls.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The largest canvas document saved or read: far more than any canvas needs,
// and small enough that reading one never holds up the main loop and its
// reply fits a message.
inline constexpr std::size_t MAX_CANVAS_DOCUMENT_BYTES = 8 * 1024 * 1024;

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

// Refuses a document larger than MAX_CANVAS_DOCUMENT_BYTES.
Status save_canvas_state(std::string const& project_path, std::string const& state);

// The stored text, or nothing when the project has no state file. A file
// larger than MAX_CANVAS_DOCUMENT_BYTES fails before any of it is read.
Result<std::optional<std::string>> load_canvas_state(std::string const& project_path);

struct SavedProjectListing {
    // One entry per project path, most recently used first.
    std::vector<SavedProject> projects;
    // "<file name>: <why>" for each document that could not be read (not
    // UTF-8, too large, not a regular file): left out of the list rather
    // than failing it.
    std::vector<std::string> skipped;
};

// Fails only when the state folder itself cannot be listed.
Result<SavedProjectListing> list_saved_projects();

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
