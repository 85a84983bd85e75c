/*
 * Runs the thread search against real SQLite files in a temporary home folder. A test's own
 * connection plays the agent and writes the rows; the search then opens the same file by itself.
 * Two tables cover the matching rules and the error texts, and single tests cover which database
 * is chosen and what happens while a writer is active. The lock test watches the reader through
 * /proc and so depends on Linux.
 */
#include "agents/codex_locator.h"

#include "testing/temp_folder.h"
#include "testing/case_name.h"

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Rows store this in seconds, while the search takes its bound in milliseconds, hence the factor
// of 1000 in the calls.
constexpr std::int64_t SECOND = 1'760'000'000;

// A read-write connection of the test's own, standing in for the agent.
class AgentDb {
public:
    // Creates the file when it is missing. The fatal ASSERT macros cannot be used in a
    // constructor, so a failed open is recorded and the test goes on.
    explicit AgentDb(std::filesystem::path const& path)
    {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
        // Durability is no concern in a test, and syncing makes fixtures slow.
        exec("PRAGMA synchronous = OFF;");
    }
    ~AgentDb() { sqlite3_close(m_db); }
    // A copy would close the same connection a second time.
    AgentDb(AgentDb const&) = delete;
    AgentDb& operator=(AgentDb const&) = delete;

    // sqlite3_exec runs all statements of a string in order and stops at the first error, which is
    // why callers can join several into one.
    void exec(std::string const& sql)
    {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << " in " << sql;
        // SQLite allocates the message, so SQLite must free it; null is accepted when there was no
        // error.
        sqlite3_free(message);
    }

private:
    sqlite3* m_db = nullptr;
};

// The search does not select `title`, but an INSERT that names no columns must still supply all
// four values.
constexpr char const* THREADS_TABLE = "CREATE TABLE threads (id TEXT PRIMARY KEY, cwd TEXT, created_at INTEGER, title TEXT);";

// The texts are placed between quotes as they are, so they must not contain a quote themselves.
std::string insert(std::string_view id, std::string_view cwd, std::int64_t created_at)
{
    return "INSERT INTO threads (id, cwd, created_at) VALUES ('" + std::string(id) + "', '" + std::string(cwd) + "', "
        + std::to_string(created_at) + ");";
}

// Keeps the order of the answer, so comparing the ids checks the sorting as well as the selection.
std::vector<std::string> ids(std::vector<CodexThreadSummary> const& threads)
{
    std::vector<std::string> result;
    for (auto const& thread : threads)
        result.push_back(thread.session_id);
    return result;
}

// Every case runs against the same six rows, and `expected` lists the ids in the order they must
// come back.
struct ThreadsCase {
    char const* behaviour;
    std::string cwd;
    std::int64_t min_ts_ms;
    std::uint64_t limit;
    std::vector<std::string> expected;
};

// Failures name the case by its behaviour.
void PrintTo(ThreadsCase const& c, std::ostream* out) { *out << c.behaviour; }

// Relative to SECOND, the rows are before -1, same-second 0, app +1, slash +2, later +3 and other
// +4. The first bound, SECOND * 1000 + 999, is cut to SECOND and so still admits same-second but
// not before; the bound of SECOND + 5 lies just past the last row.
ThreadsCase const threads_cases[] = {
    { "a bound 999 ms past a second keeps that second", "/work/app", SECOND * 1000 + 999, 50, { "same-second", "app", "later" } },
    { "an empty cwd means every folder", "", SECOND * 1000, 50, { "same-second", "app", "slash", "later", "other" } },
    { "a trailing slash must match exactly", "/work/app/", 0, 50, { "slash" } },
    { "folders are compared case-sensitively", "/WORK/APP", 0, 50, {} },
    { "a bound after every thread answers nothing", "", (SECOND + 5) * 1000, 50, {} },
    { "a limit keeps the oldest rows", "", 0, 2, { "before", "same-second" } },
    { "a limit of 0 answers nothing", "", 0, 0, {} },
    { "a limit beyond SQLite's range means no limit", "/work/app", 0, std::numeric_limits<std::uint64_t>::max(),
        { "before", "same-second", "app", "later" } },
    { "quotes in cwd are data, not SQL", "' OR 1=1 --", 0, 50, {} },
};

class ThreadsCases : public testing::TestWithParam<ThreadsCase> { };

TEST_P(ThreadsCases, AnswersTheMatchingThreadsOldestFirst)
{
    auto const& c = GetParam();
    TempFolder home;
    {
        // The inner scope closes this connection before the search opens its own.
        AgentDb db(home.path() / ".codex/state_5.sqlite");
        db.exec(THREADS_TABLE);
        // Inserted out of time order, so that a sorted answer can only come from the query.
        db.exec(insert("later", "/work/app", SECOND + 3) + insert("before", "/work/app", SECOND - 1)
            + insert("same-second", "/work/app", SECOND) + insert("app", "/work/app", SECOND + 1)
            + insert("slash", "/work/app/", SECOND + 2) + insert("other", "/work/other", SECOND + 4));
    }
    auto threads = find_codex_threads_after(home.path(), c.cwd, c.min_ts_ms, c.limit);
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_EQ(ids(*threads), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadsCases, testing::ValuesIn(threads_cases), NameByBehaviour());

TEST(CodexThreads, CarriesEachColumnUnchanged)
{
    TempFolder home;
    // This connection stays open during the search, but with no transaction under way it holds no
    // lock that would block a reader.
    AgentDb db(home.path() / ".codex/state_5.sqlite");
    db.exec(THREADS_TABLE);
    db.exec(insert("0199a0b2-thread", "/work/app", SECOND));
    auto threads = find_codex_threads_after(home.path(), "/work/app", 0, 50);
    ASSERT_TRUE(threads) << threads.error().text;
    ASSERT_EQ(threads->size(), 1u);
    EXPECT_EQ((*threads)[0].session_id, "0199a0b2-thread");
    EXPECT_EQ((*threads)[0].created_at, SECOND);
    EXPECT_EQ((*threads)[0].cwd, "/work/app");
}

TEST(CodexThreads, AnswersAtMostFiftyByDefault)
{
    TempFolder home;
    AgentDb db(home.path() / ".codex/state_5.sqlite");
    db.exec(THREADS_TABLE);
    // One transaction around all 60 inserts avoids a commit for each; the rows exceed the default
    // limit by ten.
    std::string inserts = "BEGIN;";
    for (int i = 0; i < 60; ++i)
        inserts += insert("t" + std::to_string(i), "/work/app", SECOND + i);
    db.exec(inserts + "COMMIT;");
    auto threads = find_codex_threads_after(home.path(), "", 0, DEFAULT_CODEX_THREAD_LIMIT);
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_EQ(threads->size(), 50u);
}

TEST(CodexThreads, AnswersAnEmptyListWithoutAStore)
{
    TempFolder home;
    auto threads = find_codex_threads_after(home.path(), "", 0, 50);
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_TRUE(threads->empty()) << "no .codex";

    // From here on `.codex` exists, so an empty answer has to come from the name filter. None of
    // these files holds a threads table, so querying one would give an error instead.
    home.write(".codex/history.jsonl", "");
    home.write(".codex/sub/state_5.sqlite", "not looked at");
    home.write(".codex/STATE_5.SQLITE", "not looked at");
    home.write(".codex/state_5.sqlite-wal", "not looked at");
    threads = find_codex_threads_after(home.path(), "", 0, 50);
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_TRUE(threads->empty()) << "no state database directly in .codex";
}

// One state database per name, each with one thread whose id is that name,
// so an answer tells which database was read.
void make_databases_holding_their_names(TempFolder const& home, std::initializer_list<char const*> names)
{
    for (auto name : names) {
        // Closed at the end of each pass, so no later write disturbs the modification times that
        // tests set afterwards.
        AgentDb db(home.path() / ".codex" / ("state_" + std::string(name) + ".sqlite"));
        db.exec(THREADS_TABLE);
        db.exec(insert(name, "/work/app", SECOND));
    }
}

TEST(CodexThreads, QueriesTheMostRecentlyModifiedDatabase)
{
    TempFolder home;
    make_databases_holding_their_names(home, { "a", "m", "z" });
    // Uses EXPECT because ASSERT returns without a value, which a lambda returning a list cannot
    // do. A failed search gives an empty list, so the comparison fails too.
    auto answer = [&] {
        auto threads = find_codex_threads_after(home.path(), "", 0, 50);
        EXPECT_TRUE(threads) << threads.error().text;
        return threads ? ids(*threads) : std::vector<std::string> {};
    };
    // Times one nanosecond apart still decide.
    home.set_modified(".codex/state_a.sqlite", SECOND, 2);
    home.set_modified(".codex/state_m.sqlite", SECOND, 1);
    home.set_modified(".codex/state_z.sqlite", SECOND, 0);
    EXPECT_EQ(answer(), std::vector<std::string> { "a" });
    // Moves z from nanosecond 0 to 3, just past the 2 held by a.
    home.set_modified(".codex/state_z.sqlite", SECOND, 3);
    EXPECT_EQ(answer(), std::vector<std::string> { "z" });
    // A later second wins whatever the nanoseconds are, so m overtakes z.
    home.set_modified(".codex/state_m.sqlite", SECOND + 1);
    EXPECT_EQ(answer(), std::vector<std::string> { "m" });

    // Differently spelled names do not take part, however new.
    home.write(".codex/STATE_Q.SQLITE", "not a database");
    home.set_modified(".codex/STATE_Q.SQLITE", SECOND + 9);
    EXPECT_EQ(answer(), std::vector<std::string> { "m" });
}

TEST(CodexThreads, KeepsTheFirstListedDatabaseOnEqualTimes)
{
    TempFolder home;
    make_databases_holding_their_names(home, { "a", "b", "c" });
    for (auto name : { "a", "b", "c" })
        home.set_modified(".codex/state_" + std::string(name) + ".sqlite", SECOND, 5);
    std::string first_listed;
    // The file system decides the listing order, so the test reads it instead of assuming that a
    // comes first. The folder must hold nothing but the three databases for this to work.
    for (auto const& entry : std::filesystem::directory_iterator(home.path() / ".codex")) {
        // Skips the six characters of "state_", so "state_b.sqlite" gives "b".
        first_listed = entry.path().filename().string().substr(6, 1);
        break;
    }
    auto threads = find_codex_threads_after(home.path(), "", 0, 50);
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_EQ(ids(*threads), std::vector<std::string> { first_listed });
}

struct FailureCase {
    char const* behaviour;
    std::string setup_sql; // Run in state_5.sqlite; empty for a file that is not a database.
    std::string error;
};

// Failures name the case by its behaviour.
void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.behaviour; }

// SQLite's declared column types are only preferences: a TEXT column can hold a blob, and an
// INTEGER column keeps 1760000000.5 as a real. The search therefore has to check the type of each
// value it reads. In x'61ff' the first byte is a plain letter and the second can never occur in
// UTF-8.
FailureCase const failure_cases[] = {
    { "a database without threads fails", "CREATE TABLE other (x);", "no such table: threads" },
    { "a NULL cwd in the result fails", std::string(THREADS_TABLE) + insert("a", "/w", SECOND) + "UPDATE threads SET cwd = NULL;",
        "column 1 (cwd) holds NULL where text is expected" },
    { "a real created_at fails", std::string(THREADS_TABLE) + "INSERT INTO threads VALUES ('a', '/w', 1760000000.5, '');",
        "column 2 (created_at) holds a real where an integer is expected" },
    { "a blob id fails", std::string(THREADS_TABLE) + "INSERT INTO threads VALUES (x'00ff', '/w', 1760000000, '');",
        "column 0 (id) holds a blob where text is expected" },
    { "an id that is not UTF-8 fails", std::string(THREADS_TABLE) + "INSERT INTO threads VALUES (CAST(x'61ff' AS TEXT), '/w', 1, '');",
        "column 0 (id) holds text that is not valid UTF-8" },
    { "a file that is not a database fails", "", "file is not a database" },
};

class FailureCases : public testing::TestWithParam<FailureCase> { };

TEST_P(FailureCases, FailsWithTheSqliteText)
{
    auto const& c = GetParam();
    TempFolder home;
    if (c.setup_sql.empty()) {
        home.write(".codex/state_5.sqlite", std::string(4096, 'x'));
    } else {
        AgentDb db(home.path() / ".codex/state_5.sqlite");
        db.exec(c.setup_sql);
    }
    auto threads = find_codex_threads_after(home.path(), "", 0, 50);
    ASSERT_FALSE(threads);
    EXPECT_EQ(threads.error().text, c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, FailureCases, testing::ValuesIn(failure_cases), NameByBehaviour());

TEST(CodexThreads, ANullOutsideTheResultDoesNotMatter)
{
    TempFolder home;
    AgentDb db(home.path() / ".codex/state_5.sqlite");
    db.exec(THREADS_TABLE);
    // The update runs between the inserts and so clears only the old row, which the time bound
    // then leaves out.
    db.exec(insert("old", "/w", SECOND - 100) + "UPDATE threads SET cwd = NULL;" + insert("new", "/w", SECOND));
    auto threads = find_codex_threads_after(home.path(), "", SECOND * 1000, 50);
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_EQ(ids(*threads), std::vector<std::string> { "new" });
}

TEST(CodexThreads, ReportsAStoreThatCannotBeListedAsTheOsError)
{
    TempFolder home;
    // A plain file passes the existence check, so the search goes on to open it as a folder and
    // fails there.
    home.write(".codex", "a file, not a folder");
    auto threads = find_codex_threads_after(home.path(), "", 0, 50);
    ASSERT_FALSE(threads);
    EXPECT_EQ(threads.error().text, "Not a directory (os error 20)");
}

TEST(CodexThreads, NeverCreatesTheDatabase)
{
    TempFolder home;
    home.make_folder(".codex");
    // The link's own time can be read although its target is missing, so the link is chosen as the
    // newest database and the failure comes from opening it. The last check would catch an open
    // that created the target.
    std::filesystem::create_symlink(home.path() / "missing.sqlite", home.path() / ".codex/state_5.sqlite");
    auto threads = find_codex_threads_after(home.path(), "", 0, 50);
    ASSERT_FALSE(threads);
    EXPECT_EQ(threads.error().text, "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "missing.sqlite"));
}

// The kernel's view of what a thread is doing: the number of the system call
// it is blocked in, first on the line.
long current_syscall(pid_t thread_id)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread_id) + "/syscall");
    long number = -1;
    in >> number;
    // For a thread that is not blocked the file says "running"; the extraction then fails and
    // stores 0. If the file could not be opened, -1 remains. Neither matches a sleeping call.
    return number;
}

// The C library may sleep through either system call, and SYS_nanosleep is not defined on every
// architecture.
bool is_sleeping(pid_t thread_id)
{
    auto number = current_syscall(thread_id);
#ifdef SYS_nanosleep
    if (number == SYS_nanosleep)
        return true;
#endif
    return number == SYS_clock_nanosleep;
}

template<typename Condition>
bool wait_for(Condition condition)
{
    // The deadline is longer than the search's 5-second busy timeout, and it keeps a reader that
    // never sleeps from hanging the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(CodexThreads, WaitsForAWriterToReleaseItsLock)
{
    TempFolder home;
    AgentDb writer(home.path() / ".codex/state_5.sqlite");
    // With a rollback journal an exclusive transaction shuts readers out; in WAL mode it would
    // not.
    writer.exec(std::string("PRAGMA journal_mode = DELETE;") + THREADS_TABLE + insert("committed", "/w", SECOND));
    // EXCLUSIVE takes the lock at once, so it is already held when the reader starts.
    writer.exec("BEGIN EXCLUSIVE;" + insert("written-under-lock", "/w", SECOND + 1));

    // 0 means that the reader has not yet published its id. It is atomic because the main thread
    // polls it while the reader runs.
    std::atomic<pid_t> reader_thread_id { 0 };
    // Not atomic, so the main thread may look at it only after the join.
    Result<std::vector<CodexThreadSummary>> threads = Error { "not run" };
    std::thread reader([&] {
        // /proc names threads by their kernel id, which std::thread does not expose.
        reader_thread_id = static_cast<pid_t>(::syscall(SYS_gettid));
        threads = find_codex_threads_after(home.path(), "", 0, 50);
    });
    // SQLite's busy handler sleeps between attempts: once the reader sleeps,
    // it has met the lock.
    bool met_lock = wait_for([&] { return reader_thread_id != 0 && is_sleeping(reader_thread_id); });
    // Commits whether or not the lock was seen, so that the reader can finish. The checks wait
    // until after the join, because destroying a joinable std::thread ends the program.
    writer.exec("COMMIT;");
    reader.join();

    EXPECT_TRUE(met_lock) << "the reader never waited on the lock";
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_EQ(ids(*threads), (std::vector<std::string> { "committed", "written-under-lock" }));
}

TEST(CodexThreads, ReadsCommittedRowsWhileTheAgentWritesInWalMode)
{
    TempFolder home;
    AgentDb writer(home.path() / ".codex/state_5.sqlite");
    writer.exec(std::string("PRAGMA journal_mode = WAL;") + THREADS_TABLE + insert("committed", "/w", SECOND));
    // Takes the write lock, yet WAL readers go on and see the last committed state.
    writer.exec("BEGIN IMMEDIATE;" + insert("uncommitted", "/w", SECOND + 1));

    // Runs on the thread that holds the transaction open, so a search that waited for the writer
    // could only time out.
    auto threads = find_codex_threads_after(home.path(), "", 0, 50);
    writer.exec("COMMIT;");
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_EQ(ids(*threads), std::vector<std::string> { "committed" });
}

}
