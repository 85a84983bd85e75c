// Times the agent session locators against stores the size of a long-lived
// user's: a 200 MB Claude history, a Codex state database of 100,000
// threads, and 500 Gemini chats. The page asks the `_after` commands every
// 1.5 s per waiting window, so each call must stay in the low milliseconds.
//
// Usage: bench_locators_bench FOLDER [CALLS]
// Builds the stores in FOLDER (which it uses as HOME) and prints the median
// and 90th percentile time per call of each command.

#include "commands/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The stores are dated around this fixed moment instead of the real clock, so generated records
// and the `minTsMs` thresholds in main keep the same distance whenever the bench runs. Codex times
// and file times count in seconds, Claude stamps and `minTsMs` in milliseconds.
constexpr std::int64_t NOW_S = 1'760'000'000;
constexpr std::int64_t NOW_MS = NOW_S * 1000;
constexpr char const* PROJECT = "/home/user/src/loomdeck";

// Gives the shape of a version 4 UUID: the fixed `4` and `a` take one digit, and the masks keep
// each random part to its printed width. The text has 36 characters, so 40 bytes leave room for
// the terminator.
std::string uuid_like(std::mt19937_64& random)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-a%03llx-%012llx", (unsigned long long)(random() & 0xffffffff),
        (unsigned long long)(random() & 0xffff), (unsigned long long)(random() & 0xfff), (unsigned long long)(random() & 0xfff),
        (unsigned long long)(random() & 0xffffffffffff));
    return text;
}

// Index 0 is the project the bench asks about. Any other index gives a path that cannot equal it,
// so the writers control the share of matching records by how often they pass 0.
std::string project_name(int index)
{
    return index == 0 ? std::string(PROJECT) : "/home/user/src/project-" + std::to_string(index);
}

// One line in twenty belongs to the project we ask about; about one in four
// carries escapes, as multi-line prompts do.
// BENCH_SMOKE=1: tiny stores, to check that the benchmark still runs.
bool const SMOKE = std::getenv("BENCH_SMOKE") && *std::getenv("BENCH_SMOKE");
// Also sets how far back the Codex dates begin, see `created_at` in write_codex_store.
int const CODEX_THREADS = SMOKE ? 500 : 100'000;
int const GEMINI_CHATS = SMOKE ? 10 : 500;

// `target_bytes` is a lower bound. Lines are gathered in chunks of at least 1 MiB and the size is
// checked between chunks, so the smoke target of 2,000,000 bytes takes two chunks, about 2.1 MB,
// before the closing lines are added.
void write_claude_history(fs::path const& home, std::uint64_t target_bytes)
{
    fs::create_directories(home / ".claude");
    std::ofstream out(home / ".claude/history.jsonl", std::ios::binary);
    // A fixed seed gives the same history on every run, so figures from two runs compare like with
    // like.
    std::mt19937_64 random(1);
    std::string chunk;
    std::uint64_t written = 0;
    // Starts 400 days back. Steps average about 31 s, so the full 200 MB advances by roughly 340
    // days and the generated lines stay older than NOW_MS. A much larger target would need an
    // earlier start.
    std::int64_t stamp = NOW_MS - 400LL * 24 * 3600 * 1000;
    std::string session = uuid_like(random);
    while (written < target_bytes) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) {
            // Zero comes up once in twenty; otherwise one of the 40 other projects is drawn.
            int project = random() % 20 == 0 ? 0 : 1 + static_cast<int>(random() % 40);
            if (random() % 30 == 0)
                session = uuid_like(random);
            // Steps run from 1 s to just under 61 s and are never zero, so the order of lines in
            // the file is also their order in time.
            stamp += 1000 + static_cast<std::int64_t>(random() % 60000);
            // The text is pasted into the JSON as it stands, so it must already be escaped. `\\n`
            // here puts a backslash and an `n` in the file; a real newline would split the record
            // over two lines.
            std::string display = random() % 4 == 0 ? "fix the failing test\\nthen run \\\"make check\\\" again"
                                                    : "refactor the parser so that errors carry their position in the input";
            chunk += R"({"display":")" + display + R"(","pastedContents":{},"timestamp":)" + std::to_string(stamp)
                + R"(,"project":")" + project_name(project) + R"(","sessionId":")" + session + "\"}\n";
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written += chunk.size();
    }
    // The newest line of our project, written after the agent started.
    out << R"({"display":"hello","pastedContents":{},"timestamp":)" << NOW_MS + 2000 << R"(,"project":")" << PROJECT
        << R"(","sessionId":"claude-newest"})" << "\n";
    // Other windows keep working after it.
    for (int i = 0; i < 200; ++i)
        out << R"({"display":"more","pastedContents":{},"timestamp":)" << NOW_MS + 3000 + i << R"(,"project":")"
            << project_name(1 + i % 40) << R"(","sessionId":"other"})" << "\n";
}

// Any SQL error ends the program, because timings over a half-built store would mean nothing.
void exec(sqlite3* db, std::string const& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
        std::exit(1);
    }
}

// Called once per home, with and without the index. The seed is the same and the index does not
// affect which rows go in, so both databases hold equal threads and a difference in timing comes
// from the index.
void write_codex_store(fs::path const& home, bool index_created_at)
{
    fs::create_directories(home / ".codex");
    sqlite3* db = nullptr;
    sqlite3_open((home / ".codex/state_5.sqlite").c_str(), &db);
    // The journal mode has to be set here, before BEGIN: SQLite cannot switch to WAL inside a
    // transaction.
    exec(db, "PRAGMA journal_mode = WAL;"
             "CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT NOT NULL, created_at INTEGER NOT NULL,"
             " updated_at INTEGER NOT NULL, source TEXT NOT NULL, model_provider TEXT NOT NULL, cwd TEXT NOT NULL,"
             " title TEXT NOT NULL, sandbox_policy TEXT NOT NULL, approval_mode TEXT NOT NULL,"
             " tokens_used INTEGER NOT NULL DEFAULT 0, archived INTEGER NOT NULL DEFAULT 0);");
    if (index_created_at)
        exec(db, "CREATE INDEX threads_created_at ON threads(created_at DESC, id DESC);");
    // One transaction spans all the inserts; otherwise each row would be committed by itself,
    // which is far slower. The COMMIT is at the end of the statement that adds the newest thread.
    exec(db, "BEGIN;");
    sqlite3_stmt* insert = nullptr;
    // The values go by position, so they must follow the twelve columns of CREATE TABLE in order.
    // `?1` serves as the id and as part of the rollout path, `?2` as both the creation and the
    // update time.
    sqlite3_prepare_v2(db,
        "INSERT INTO threads VALUES (?1, '/home/user/.codex/sessions/2025/10/09/rollout-' || ?1 || '.jsonl', ?2, ?2, 'cli',"
        " 'openai', ?3, 'Refactor the parser so that errors carry their position', 'workspace-write', 'on-request', 12345, 0)",
        -1, &insert, nullptr);
    std::mt19937_64 random(2);
    // Steps below run from 1 to 599 s and average 300, so starting 300 s back per thread brings
    // the walk close to NOW_S at the end. For 100,000 threads that is 30,000,000 s, about 347
    // days.
    std::int64_t created_at = NOW_S - std::int64_t(CODEX_THREADS) * 300;
    for (int i = 0; i < CODEX_THREADS; ++i) {
        created_at += 1 + static_cast<std::int64_t>(random() % 599);
        auto id = uuid_like(random);
        // About one thread in ten is ours, some 10,000 of the 100,000.
        auto cwd = project_name(random() % 10 == 0 ? 0 : 1 + static_cast<int>(random() % 40));
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        // The random walk can overshoot the present. A date of NOW_S + 500 is stored as NOW_S -
        // 10, which leaves `codex-newest`, at NOW_S + 1, as the one thread created after the agent
        // started.
        sqlite3_bind_int64(insert, 2, std::min(created_at, NOW_S - 10));
        sqlite3_bind_text(insert, 3, cwd.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before it takes new bindings.
        sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close a connection that still has an open statement, so this has to
    // come first.
    sqlite3_finalize(insert);
    // The thread the agent created when the user started it.
    exec(db, "INSERT INTO threads VALUES ('codex-newest', '/r', " + std::to_string(NOW_S + 1) + ", " + std::to_string(NOW_S + 1)
            + ", 'cli', 'openai', '" + PROJECT + "', 't', 's', 'a', 0, 0); COMMIT;");
    sqlite3_close(db);

    std::ofstream history(home / ".codex/history.jsonl", std::ios::binary);
    // One entry per second; the last, at i = 19,999, is dated NOW_S - 1.
    for (int i = 0; i < 20'000; ++i)
        history << R"({"session_id":")" << uuid_like(random) << R"(","ts":)" << NOW_S - 20'000 + i
                << R"(,"text":"refactor the parser so that errors carry their position"})" << "\n";
}

// utimensat takes the access time first and the modification time second; both get the same value.
void set_modified(fs::path const& path, std::int64_t seconds, long nanoseconds)
{
    timespec times[2] = { { static_cast<time_t>(seconds), nanoseconds }, { static_cast<time_t>(seconds), nanoseconds } };
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Forty project folders, ours listed among them, and 500 chats of about
// 20 KB in ours.
void write_gemini_store(fs::path const& home)
{
    std::mt19937_64 random(3);
    for (int project = 0; project < 40; ++project) {
        // The folder name is random and tells nothing about the project; the path stands in
        // `.project_root` inside.
        auto folder = home / ".gemini/tmp" / (uuid_like(random) + uuid_like(random));
        fs::create_directories(folder / "chats");
        // Folder 17 alone holds PROJECT. The others get numbers from 1 to 40, so exactly one
        // folder matches, and it is neither first nor last in the order of creation.
        std::ofstream(folder / ".project_root") << project_name(project == 17 ? 0 : project + 1);
        if (project != 17)
            continue;
        // Built once and shared by every chat: 40 messages of about 510 bytes make the 20 KB. The
        // comma goes before each message but the first, to keep the array valid JSON.
        std::string messages;
        for (int m = 0; m < 40; ++m)
            messages += std::string(m ? "," : "") + R"({"type":"user","content":")" + std::string(480, 'x') + "\"}";
        for (int chat = 0; chat < GEMINI_CHATS; ++chat) {
            auto path = folder / "chats" / ("session-2025-10-09T10-" + std::to_string(chat) + ".json");
            std::string id = chat == 499 ? "gemini-newest" : uuid_like(random);
            std::ofstream(path) << R"({"sessionId":")" << id << R"(","messages":[)" << messages << "]}";
            // The file must be closed before its time is set, or a later flush would change the
            // time again. The temporary stream above closes at the end of its statement. Chats 0
            // to 498 are dated NOW_S - 1000 to NOW_S - 502, and chat 499 comes after the start, at
            // NOW_S + 2.
            set_modified(path, chat == 499 ? NOW_S + 2 : NOW_S - 1000 + chat, 0);
        }
    }
}

// Times are per call. `answer` is the last reply, shortened, so that the printed line shows
// whether the call found what its label says.
struct Measurement {
    double median_ms;
    double p90_ms;
    double median_cpu_ms;
    std::string answer;
};

// The thread's own CPU time: on a loaded machine the wall clock also counts
// the time other processes held the CPU.
double thread_cpu_ms()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Sorts its own copy, so the caller's order is kept. Needs at least one value; for an even count
// it takes the upper of the two middle values, index 100 of 200.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Sends the same command `calls` times through the table and times each call by itself. `calls`
// must be at least 1, since the figures are picked from the samples by index.
Measurement measure(CommandTable const& table, std::string const& command, Json const& args, int calls)
{
    std::vector<double> times, cpu_times;
    std::string answer;
    for (int i = 0; i < calls; ++i) {
        auto cpu_start = thread_cpu_ms();
        auto start = std::chrono::steady_clock::now();
        auto result = table.dispatch(command, args, {});
        auto end = std::chrono::steady_clock::now();
        // The CPU clock is read outside the two wall clock readings, so reading it does not
        // lengthen the wall time.
        cpu_times.push_back(thread_cpu_ms() - cpu_start);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        answer = result ? result->dump() : "error: " + result.error().text;
    }
    // The median and the 90th percentile are read from this sorted list: with 200 calls, indexes
    // 100 and 180.
    std::sort(times.begin(), times.end());
    if (answer.size() > 60)
        answer = answer.substr(0, 57) + "...";
    return { times[times.size() / 2], times[times.size() * 9 / 10], median(cpu_times), answer };
}

void report(CommandTable const& table, char const* label, std::string const& command, Json const& args, int calls)
{
    auto m = measure(table, command, args, calls);
    std::printf("%-32s %-40s median %7.3f ms  p90 %7.3f ms  cpu %7.3f ms  -> %s\n", command.c_str(), label, m.median_ms,
        m.p90_ms, m.median_cpu_ms, m.answer.c_str());
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [CALLS]\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    // BENCH_SMOKE takes precedence over a CALLS argument.
    int calls = SMOKE ? 3 : argc > 2 ? std::atoi(argv[2]) : 200;

    auto home = root / "home";
    auto indexed_home = root / "home-indexed";
    // Existing stores cannot be reused: CREATE TABLE would fail on a database that already has its
    // threads table.
    if (fs::exists(home) || fs::exists(indexed_home)) {
        std::fprintf(stderr, "%s already holds stores; give an empty folder\n", root.c_str());
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    write_claude_history(home, SMOKE ? 2ull * 1000 * 1000 : 200ull * 1000 * 1000);
    write_codex_store(home, false);
    // This home gets only the Codex store, so only Codex commands are timed once HOME points to
    // it.
    write_codex_store(indexed_home, true);
    write_gemini_store(home);
    std::printf("stores built in %.1f s: claude history %.0f MB, codex threads %d, gemini chats %d\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        double(fs::file_size(home / ".claude/history.jsonl")) / 1e6, CODEX_THREADS, GEMINI_CHATS);

    CommandTable table;
    register_agent_commands(table);
    ::setenv("HOME", home.c_str(), 1);
    // The newest records lie at most about 3.2 s after NOW_MS, in the last Claude lines, so one
    // minute later is past them all.
    Json const waiting = NOW_MS + 60'000; // No record is that new yet: the poll finds nothing.
    // Lies between the bulk of the records and the newest one of our project: Claude's is 2 s
    // later, Codex's 1 s and Gemini's 2 s.
    Json const started = NOW_MS;

    report(table, "(waiting: nothing new yet, whole 1 MiB)", "get_claude_latest_session_after",
        { { "projectPath", PROJECT }, { "minTsMs", waiting } }, calls);
    report(table, "(waiting, empty project path)", "get_claude_latest_session_after",
        { { "projectPath", "" }, { "minTsMs", waiting } }, calls);
    report(table, "(found)", "get_claude_latest_session_after", { { "projectPath", PROJECT }, { "minTsMs", started } }, calls);
    report(table, "(found)", "get_claude_latest_session", { { "projectPath", PROJECT } }, calls);

    report(table, "(waiting, no index on created_at)", "get_codex_threads_after",
        { { "cwd", PROJECT }, { "minTsMs", waiting } }, calls);
    report(table, "(found, no index on created_at)", "get_codex_threads_after", { { "cwd", PROJECT }, { "minTsMs", started } },
        calls);
    report(table, "(last 64 KiB)", "get_codex_latest_session", Json::object(), calls);
    report(table, "(last 1 MiB, limit 20)", "get_codex_recent_sessions", { { "limit", 20u } }, calls);

    report(table, "(waiting: no chat new enough)", "get_gemini_latest_session_after",
        { { "projectPath", PROJECT }, { "minTsMs", waiting } }, calls);
    report(table, "(found)", "get_gemini_latest_session_after", { { "projectPath", PROJECT }, { "minTsMs", started } }, calls);
    report(table, "(found)", "get_gemini_latest_session", { { "projectPath", PROJECT } }, calls);

    ::setenv("HOME", indexed_home.c_str(), 1);
    report(table, "(waiting, index on created_at)", "get_codex_threads_after", { { "cwd", PROJECT }, { "minTsMs", waiting } },
        calls);
    report(table, "(found, index on created_at)", "get_codex_threads_after", { { "cwd", PROJECT }, { "minTsMs", started } },
        calls);
    return 0;
}
