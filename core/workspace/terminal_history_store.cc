/*
 * Saves, loads and removes one project's terminal history, at a path derived from that of its
 * canvas document. Saving checks the size before it touches the disk, then either unlinks the file
 * or replaces its contents. Loading goes from stat to a bounded read to UTF-8 repair, and the size
 * limit is applied again after the repair because that can lengthen the text.
 */
#include "workspace/terminal_history_store.h"

#include "base/utf8_text.h"
#include "workspace/canvas_state_store.h"
#include "workspace/durable_file.h"
#include "workspace/file_io.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

Result<std::string> terminal_history_path(std::string const& project_path)
{
    auto state_path = canvas_state_path(project_path);
    if (!state_path)
        return state_path.release_error();
    // "<digest>.json" -> "<digest>.history"
    return state_path->substr(0, state_path->size() - std::string_view(".json").size()) + ".history";
}

Status save_terminal_history(std::string const& project_path, std::string const& history)
{
    if (history.size() > MAX_TERMINAL_HISTORY_BYTES)
        return Error { "Terminal history too large to save (more than " + std::to_string(MAX_TERMINAL_HISTORY_BYTES) + " bytes)" };
    auto path = terminal_history_path(project_path);
    if (!path)
        return path.release_error();
    if (history.empty()) {
        // A file that is already absent is the wanted result, so clearing a history twice
        // succeeds.
        if (::unlink(path->c_str()) != 0 && errno != ENOENT)
            return Error::from_errno("remove " + *path);
        return ok();
    }
    return replace_file_contents(*path, history);
}

Result<std::optional<std::string>> load_terminal_history(std::string const& project_path)
{
    auto path = terminal_history_path(project_path);
    if (!path)
        return path.release_error();
    struct stat status { };
    if (::stat(path->c_str(), &status) != 0)
        return std::optional<std::string> {};
    std::string const refused = "Terminal history is not a regular file of at most " + std::to_string(MAX_TERMINAL_HISTORY_BYTES) + " bytes";
    // Checked before the file is read, since opening a FIFO for reading can wait for a writer.
    if (!S_ISREG(status.st_mode))
        return Error { refused };
    auto bytes = read_regular_file(*path, MAX_TERMINAL_HISTORY_BYTES, refused);
    if (!bytes)
        return bytes.release_error();
    auto text = terminal_history_text(std::move(*bytes));
    if (!text)
        return text.release_error();
    return std::optional<std::string> { std::move(*text) };
}

Result<std::string> terminal_history_text(std::string bytes)
{
    if (is_valid_utf8(bytes))
        return bytes;
    // Each damaged byte may become three.
    auto repaired = to_valid_utf8(bytes);
    // For example, 24 MiB of 0xFF bytes pass the read limit but grow to 72 MiB here, over the 64
    // MiB allowed.
    if (repaired.size() > MAX_TERMINAL_HISTORY_BYTES)
        return Error { "Terminal history is damaged: repaired, it would be larger than " + std::to_string(MAX_TERMINAL_HISTORY_BYTES) + " bytes" };
    return repaired;
}
