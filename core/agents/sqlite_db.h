#pragma once

// Owning wrappers for a read-only SQLite connection and its statements. A
// statement must be dropped before its connection: declare it after the
// connection so it is destroyed first.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <string_view>

class SqliteDb {
public:
    // Opens with exactly SQLITE_OPEN_READONLY: never creates the file, never
    // writes it, and takes no URI names, so a path cannot smuggle options
    // in. A locked database is retried for up to `busy_timeout_ms`.
    static Result<SqliteDb> open_read_only(std::filesystem::path const& path, int busy_timeout_ms);

    sqlite3* handle() const { return m_db.get(); }
    std::string error_text() const { return sqlite3_errmsg(m_db.get()); }

private:
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    explicit SqliteDb(sqlite3* db)
        : m_db(db)
    {
    }
    std::unique_ptr<sqlite3, Close> m_db;
};

class SqliteStatement {
public:
    // The statement text is a fixed string of ours; every outside value goes
    // in through a bind call, never into the text.
    static Result<SqliteStatement> prepare(SqliteDb const& db, std::string_view sql);

    Status bind_text(int index, std::string_view text);
    Status bind_int64(int index, std::int64_t value);

    // True when a row is ready, false when the statement is done.
    Result<bool> step();

    // Reading a column checks its storage class: a NULL or a value of another
    // type is an error naming the column, never a silent conversion.
    Result<std::string> column_text(int index) const;
    Result<std::int64_t> column_int64(int index) const;

private:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement)
        : m_db(db)
        , m_statement(statement)
    {
    }
    Error last_error() const { return Error { sqlite3_errmsg(m_db) }; }
    Status check_column(int index, int expected_type) const;

    sqlite3* m_db; // Borrowed from the SqliteDb that prepared us.
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
};
