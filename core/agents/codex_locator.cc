/*
 * Answers questions about Codex sessions from two separate sources. The thread search picks one
 * state database by name and modification time and runs a single query on it. The session searches
 * load only the tail of the history file and pass its text to functions that work on strings
 * alone. A missing store or state database gives an empty answer, while a failure to read one that
 * exists is passed up as an error.
 */
#include "agents/codex_locator.h"

#include "agents/folder_listing.h"
#include "agents/record_fields.h"
#include "agents/sqlite_db.h"
#include "agents/store_files.h"
#include "base/utf8_text.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// ?1 is used twice but bound once, so one statement serves the search of a single folder and of
// all folders. With the ascending order, a small LIMIT drops the newest rows, not the oldest.
constexpr std::string_view THREADS_AFTER_SQL
    = "SELECT id, cwd, created_at FROM threads WHERE (?1 = '' OR cwd = ?1) AND created_at >= ?2 "
      "ORDER BY created_at ASC LIMIT ?3";

bool is_state_database_name(std::string_view name)
{
    return name.starts_with("state_") && name.ends_with(".sqlite") && is_valid_utf8(name);
}

// Gives either the complete answer or an error: a failure on a later row discards the rows already
// gathered.
Result<std::vector<CodexThreadSummary>> query_threads(
    std::filesystem::path const& database, std::string_view cwd, std::int64_t min_ts_ms, std::uint64_t limit)
{
    auto db = SqliteDb::open_read_only(database, BUSY_TIMEOUT_MS);
    if (!db)
        return db.release_error();
    // Declared after `db` so that it is destroyed first; SQLite wants statements finalized before
    // their connection closes.
    auto statement = SqliteStatement::prepare(*db, THREADS_AFTER_SQL);
    if (!statement)
        return statement.release_error();
    // The agent stores whole seconds; truncating the bound keeps a thread
    // created earlier in the same second as the agent's start.
    auto min_created_at = min_ts_ms / 1000;
    // SQLite's LIMIT is signed; any larger limit means no limit at all.
    auto row_limit = static_cast<std::int64_t>(
        std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    if (auto bound = statement->bind_text(1, cwd); !bound)
        return bound.release_error();
    // For `min_ts_ms` 1760000000999 the bound is 1760000000, so a row created in exactly that
    // second still matches.
    if (auto bound = statement->bind_int64(2, min_created_at); !bound)
        return bound.release_error();
    if (auto bound = statement->bind_int64(3, row_limit); !bound)
        return bound.release_error();

    std::vector<CodexThreadSummary> threads;
    for (;;) {
        auto has_row = statement->step();
        if (!has_row)
            return has_row.release_error();
        if (!*has_row)
            break;
        auto id = statement->column_text(0);
        if (!id)
            return id.release_error();
        auto thread_cwd = statement->column_text(1);
        if (!thread_cwd)
            return thread_cwd.release_error();
        auto created_at = statement->column_int64(2);
        if (!created_at)
            return created_at.release_error();
        // The summary's field order is id, time, folder, while the SELECT yields id, folder, time.
        threads.push_back({ std::move(*id), *created_at, std::move(*thread_cwd) });
    }
    return threads;
}

std::filesystem::path history_path(std::filesystem::path const& home)
{
    return home / ".codex" / "history.jsonl";
}

}

Result<std::vector<CodexThreadSummary>> find_codex_threads_after(
    std::filesystem::path const& home, std::string_view cwd, std::int64_t min_ts_ms, std::uint64_t limit)
{
    auto codex = home / ".codex";
    // Checked before listing, because opening a missing folder would be reported as an error.
    if (!has_metadata(codex))
        return std::vector<CodexThreadSummary> {};
    // The file's age does not matter here, since the time bound applies to rows. Threads that are
    // only in older databases are not reported.
    auto database = find_newest_entry(codex, is_state_database_name, [](timespec const&) { return true; });
    if (!database)
        return database.release_error();
    if (!*database)
        return std::vector<CodexThreadSummary> {};
    return query_threads(**database, cwd, min_ts_ms, limit);
}

Result<std::optional<std::string>> find_codex_latest_session(std::filesystem::path const& home)
{
    auto tail = read_file_tail(history_path(home), SIXTY_FOUR_KIB);
    if (!tail)
        return tail.release_error();
    if (!*tail)
        return std::optional<std::string> {};
    return last_codex_session_in_history(**tail);
}

Result<std::optional<std::string>> last_codex_session_in_history(std::string_view history)
{
    std::string_view window(history);
    while (!window.empty() && window.back() == '\n')
        window.remove_suffix(1);
    // For "A\nB\n\n" the loop above leaves "A\nB", and this cut leaves "B". Without the trimming,
    // the text after the last line feed would be empty.
    if (auto line_feed = window.rfind('\n'); line_feed != std::string_view::npos)
        window.remove_prefix(line_feed + 1);
    if (window.empty())
        return std::optional<std::string> {};

    auto record = parse_document(to_valid_utf8(window));
    if (!record)
        return record.release_error();
    auto const* session_id = string_field(*record, "session_id");
    return session_id ? std::optional<std::string>(*session_id) : std::nullopt;
}

Result<std::vector<CodexSessionSummary>> find_codex_recent_sessions(
    std::filesystem::path const& home, std::optional<std::uint64_t> limit)
{
    auto tail = read_file_tail(history_path(home), ONE_MIB);
    if (!tail)
        return tail.release_error();
    if (!*tail)
        return std::vector<CodexSessionSummary> {};
    return codex_sessions_in_history(**tail, limit);
}

// Repeated ids are not merged, so a session with three usable lines gives three summaries.
std::vector<CodexSessionSummary> codex_sessions_in_history(std::string_view history, std::optional<std::uint64_t> limit)
{
    std::vector<CodexSessionSummary> sessions;
    std::string_view window(history);
    while (!window.empty()) {
        auto line_feed = window.find('\n');
        auto line = window.substr(0, line_feed);
        // For "a\nb" the first pass takes "a" and leaves "b"; the second finds no line feed, takes
        // the rest and empties the window, which ends the loop.
        window.remove_prefix(line_feed == std::string_view::npos ? window.size() : line_feed + 1);
        if (line.empty())
            continue;
        // The window's first line is usually cut; it fails to parse and is
        // skipped like any other line that is not JSON.
        auto record = parse_record_fields(line, { "session_id", "ts" });
        auto const* session_id = record ? string_field(*record, "session_id") : nullptr;
        if (!session_id)
            continue;
        sessions.push_back({ *session_id, integer_field_or_zero(*record, "ts") });
    }
    // With 5 summaries and a limit of 2, the first 3 are erased. The size check keeps the
    // subtraction inside the vector.
    if (limit && sessions.size() > *limit)
        sessions.erase(sessions.begin(), sessions.end() - static_cast<std::ptrdiff_t>(*limit));
    return sessions;
}
