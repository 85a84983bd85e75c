/*
 * Runs SQLite queries step by step and turns failures into Error values. The order is to open a
 * connection, prepare a statement, bind its values, then call step() and read columns for as long
 * as it returns true. Messages are taken from the connection right after the failing call, since a
 * later call on it may replace them.
 */
#include "agents/sqlite_db.h"

#include "base/utf8_text.h"

namespace {

// The names carry their articles so they fit into a sentence, such as "column 0 (id) holds NULL
// where text is expected".
char const* storage_class_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    case SQLITE_NULL: return "NULL";
    }
    return "an unknown value";
}

}

Result<SqliteDb> SqliteDb::open_read_only(std::filesystem::path const& path, int busy_timeout_ms)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite hands back a connection even when opening fails; it carries the
    // error text and must be closed all the same.
    SqliteDb db(raw);
    // Without a connection there is nothing to ask for a message, so the text then comes from the
    // code alone.
    if (rc != SQLITE_OK)
        return Error { raw ? db.error_text() : sqlite3_errstr(rc) };
    if (sqlite3_busy_timeout(raw, busy_timeout_ms) != SQLITE_OK)
        return Error { db.error_text() };
    return db;
}

Result<SqliteStatement> SqliteStatement::prepare(SqliteDb const& db, std::string_view sql)
{
    sqlite3_stmt* raw = nullptr;
    // The length is passed along, so `sql` need not end in a zero byte.
    int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // Takes ownership before the check, so both outcomes finalize the statement; finalizing null
    // does nothing.
    SqliteStatement statement(db.handle(), raw);
    if (rc != SQLITE_OK)
        return statement.last_error();
    return statement;
}

Status SqliteStatement::bind_text(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away after this
    // call. Parameters count from 1, while columns count from 0.
    if (sqlite3_bind_text64(m_statement.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return last_error();
    return ok();
}

Status SqliteStatement::bind_int64(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_statement.get(), index, value) != SQLITE_OK)
        return last_error();
    return ok();
}

Result<bool> SqliteStatement::step()
{
    int rc = sqlite3_step(m_statement.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return last_error();
}

Status SqliteStatement::check_column(int index, int expected_type) const
{
    // Asked before the value is read, because SQLite's reading functions may convert it and the
    // reported type is then undefined.
    int type = sqlite3_column_type(m_statement.get(), index);
    if (type == expected_type)
        return ok();
    char const* name = sqlite3_column_name(m_statement.get(), index);
    return Error { "column " + std::to_string(index) + " (" + (name ? name : "?") + ") holds "
        + storage_class_name(type) + " where " + storage_class_name(expected_type) + " is expected" };
}

Result<std::string> SqliteStatement::column_text(int index) const
{
    if (auto checked = check_column(index, SQLITE_TEXT); !checked)
        return checked.release_error();
    // The text is fetched before its length, so the byte count belongs to the UTF-8 form. Using
    // that count keeps zero bytes inside the text.
    auto const* bytes = reinterpret_cast<char const*>(sqlite3_column_text(m_statement.get(), index));
    std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), index)));
    // The text goes to the page inside JSON, which must be valid UTF-8.
    if (!is_valid_utf8(text)) {
        char const* name = sqlite3_column_name(m_statement.get(), index);
        return Error { "column " + std::to_string(index) + " (" + (name ? name : "?") + ") holds text that is not valid UTF-8" };
    }
    return text;
}

Result<std::int64_t> SqliteStatement::column_int64(int index) const
{
    if (auto checked = check_column(index, SQLITE_INTEGER); !checked)
        return checked.release_error();
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement.get(), index));
}
