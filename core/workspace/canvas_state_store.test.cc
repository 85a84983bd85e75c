/*
 * Exercises the canvas state store against real files under a temporary home folder, which every
 * store call resolves again from HOME. The tests either save through the store and inspect the
 * folder, or write files into the folder by hand and check what loading and listing make of them.
 * File names are checked against the external b3sum tool rather than the store's own hashing.
 * Saves that could block, hit a process-wide limit or be killed run in forked children, which
 * report through a pipe or are ended by a signal. One test puts the terminal history store through
 * the same cases as the canvas store.
 */
#include "workspace/canvas_state_store.h"

#include "base/glib_ptr.h"
#include "testing/temp_folder.h"
#include "workspace/terminal_history_store.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The framework builds a new fixture for each test, so no test sees the state files of another.
class CanvasStateStoreTest : public testing::Test {
protected:
    TempFolder m_folder { TempFolder::Home::Inside };

    // Spelled out here instead of asked of the store, so that a change of the store's location
    // fails the tests.
    std::string state_folder() const { return m_folder.home() + "/.tessaloom/state"; }

    // Goes through canvas_state_path, which creates the state folder as a side effect: tests can
    // write to the returned path at once. A failure is recorded and gives an empty string, and the
    // calling test goes on.
    std::string saved_file(std::string const& project_path)
    {
        auto path = canvas_state_path(project_path);
        EXPECT_TRUE(path) << path.error().text;
        return path ? *path : std::string();
    }

    // ASSERT leaves only this helper, not the test that called it, so the statements after a
    // failed call still run.
    void expect_loads(std::string const& project_path, std::string const& expected)
    {
        auto loaded = load_canvas_state(project_path);
        ASSERT_TRUE(loaded) << loaded.error().text;
        ASSERT_TRUE(loaded->has_value());
        // Compared inside EXPECT_TRUE so that a mismatch prints a size and not two documents of up
        // to several megabytes.
        EXPECT_TRUE(**loaded == expected) << "loaded " << (*loaded)->size() << " bytes";
    }
};

// The digest of `bytes` as Debian's b3sum tool computes it, or nothing when
// the tool is not installed.
std::optional<std::string> b3sum_of(std::string const& scratch_file, std::string const& bytes)
{
    GCharPtr program(g_find_program_in_path("b3sum"));
    if (!program)
        return std::nullopt;
    // The bytes go through a file because b3sum hashes file contents; this also lets the empty
    // path be checked.
    write_file(scratch_file, bytes);
    // With --no-names the tool prints the digest alone, without the file name after it.
    char* argv[] = { program.get(), const_cast<char*>("--no-names"), const_cast<char*>(scratch_file.c_str()), nullptr };
    char* output = nullptr;
    gint status = 0;
    // The program is already a full path, so no search flag is needed. If the spawn fails, output
    // stays null and the function answers an empty string, which then fails the caller's
    // comparison.
    EXPECT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &output, nullptr,
        &status, nullptr));
    GCharPtr owned_output(output);
    // A 32-byte digest is 64 hex digits; the cut drops the newline that follows them.
    return std::string(output ? output : "").substr(0, 64);
}

// Runs `body` in a child process and answers what it wrote to the pipe. The
// child never returns into the test runner.
template<typename Body>
std::string run_in_child(Body body)
{
    // The fork comes after the pipe, so both processes hold both ends and each closes the one it
    // doesn't use. If the parent kept its write end open, its read loop would never see the end of
    // the data.
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // Whatever the body changes, such as signal handling or resource limits, ends with the
        // child and leaves the test runner as it was.
        std::string reply = body();
        ssize_t written = ::write(pipe_fds[1], reply.data(), reply.size());
        ::_exit(written == static_cast<ssize_t>(reply.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string reply;
    char buffer[256];
    ssize_t count;
    // Reading to the end comes before waitpid: a child with a reply larger than the pipe's buffer
    // would otherwise block in write while the parent waits for its exit.
    while ((count = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        reply.append(buffer, count);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Also fails when the child was ended by a signal or could not write its whole reply.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return reply;
}

}

TEST_F(CanvasStateStoreTest, StateFileIsNamedByTheBlake3DigestOfThePath)
{
    // The trailing slash and the empty path show that the path is hashed byte for byte, with no
    // tidying. The last path has 3001 bytes, which makes two full chunks of 1024 and a third of
    // 953, so the hash has to combine several chunks.
    std::string const paths[] = {
        "/work/site",
        "/work/site/",
        "",
        "/home/zo\xC3\xAB/\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82",
        "/" + std::string(3000, 'p'), // longer than one 1024-byte BLAKE3 chunk
    };
    for (auto const& project_path : paths) {
        // The cut keeps the 3001-byte path from filling the failure message.
        SCOPED_TRACE(project_path.substr(0, 40));
        auto digest = b3sum_of(m_folder / "path-bytes", project_path);
        if (!digest)
            GTEST_SKIP() << "b3sum is not installed (Debian package b3sum)";
        EXPECT_EQ(saved_file(project_path), state_folder() + "/" + *digest + ".json");
    }
}

TEST_F(CanvasStateStoreTest, HomeWithATrailingSlashGivesTheSameFolder)
{
    ScopedEnvironment home;
    home.set("HOME", m_folder.home() + "/");
    auto path = saved_file("/p");
    // The compared prefix includes the slash after the folder, so both a doubled slash after the
    // home folder and a longer folder name would fail.
    EXPECT_EQ(path.substr(0, state_folder().size() + 1), state_folder() + "/");
}

TEST_F(CanvasStateStoreTest, EveryCommandFailsWithoutAUsableHome)
{
    ScopedEnvironment home;
    write_file(m_folder / "a-file", "");
    // No value means that HOME is unset, which differs from HOME being empty.
    struct HomeCase {
        std::optional<std::string> home;
        std::string error;
    };
    // The three cases fail at different steps: the first two while the home folder is read, the
    // last when folders are to be created below a regular file. The second also fixes how a bad
    // byte, a quote and a newline are escaped in the message.
    HomeCase const cases[] = {
        { std::nullopt, "environment variable not found" },
        { "/tmp/a\xFF\"b\n", "environment variable was not valid unicode: \"/tmp/a\\xFF\\\"b\\n\"" },
        { m_folder / "a-file", "Not a directory (os error 20)" },
    };
    // Save, load and list all obtain the folder through the same function, so each must pass on
    // its error text unchanged.
    for (auto const& test : cases) {
        SCOPED_TRACE(test.error);
        home.assign("HOME", test.home);
        auto saved = save_canvas_state("/p", "{}");
        auto loaded = load_canvas_state("/p");
        auto listed = list_saved_projects();
        ASSERT_FALSE(saved);
        ASSERT_FALSE(loaded);
        ASSERT_FALSE(listed);
        EXPECT_EQ(saved.error().text, test.error);
        EXPECT_EQ(loaded.error().text, test.error);
        EXPECT_EQ(listed.error().text, test.error);
    }
}

// The load works out the file's path first, and that step creates the folder. The failed stat that
// follows is answered as an empty optional, not as an error.
TEST_F(CanvasStateStoreTest, LoadingANeverSavedProjectAnswersNothingAndCreatesTheFolder)
{
    auto loaded = load_canvas_state("/never/saved");
    ASSERT_TRUE(loaded) << loaded.error().text;
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(std::filesystem::is_directory(state_folder()));
}

TEST_F(CanvasStateStoreTest, TheStateIsTheOwnersAlone)
{
    // The mask drops the file type bits, so the result compares directly with permissions such as
    // 0700.
    auto mode_of = [](std::string const& path) {
        struct stat status { };
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 0777;
    };
    // Folders an older version made readable by everyone are closed too.
    std::filesystem::create_directories(state_folder());
    ::chmod(state_folder().c_str(), 0755);
    ::chmod((m_folder.home() + "/.tessaloom").c_str(), 0755);
    // Any store call tightens the folders while it looks them up: 0755 & 077 is 055, not zero, so
    // the mode becomes 0755 & 0700, which is 0700.
    ASSERT_TRUE(save_canvas_state("/w/site", "{}"));
    EXPECT_EQ(mode_of(m_folder.home() + "/.tessaloom"), 0700u);
    EXPECT_EQ(mode_of(state_folder()), 0700u);
    auto path = canvas_state_path("/w/site");
    ASSERT_TRUE(path);
    EXPECT_EQ(mode_of(*path), 0600u);
    // A temporary left readable by an older version is never written to,
    // and goes.
    write_file(*path + ".tmp", "left over");
    ::chmod((*path + ".tmp").c_str(), 0644);
    ASSERT_TRUE(save_canvas_state("/w/site", "{\"a\":1}"));
    EXPECT_EQ(mode_of(*path), 0600u);
    EXPECT_FALSE(std::filesystem::exists(*path + ".tmp"));
}

TEST_F(CanvasStateStoreTest, ANewStateFolderIsTheOwnersAlone)
{
    // Here the folders don't exist beforehand, so the mode comes from their creation and not from
    // the later tightening of open ones.
    ASSERT_TRUE(list_saved_projects());
    struct stat status { };
    ASSERT_EQ(::stat(state_folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(CanvasStateStoreTest, SaveThenLoadAnswersTheSameBytes)
{
    // Saving checks only the size and loading only the size and UTF-8, so text that isn't JSON
    // passes. The empty text must come back as a document that is present and empty, distinct from
    // a project without one.
    std::string const texts[] = {
        "",
        "{\"version\":1}",
        "not JSON at all",
        "zo\xC3\xAB \xF0\x9F\x99\x82 \0 end",
        std::string(1 << 20, 'x'),
    };
    // Every round saves to the same project path, so each text also has to replace the one before
    // it completely.
    for (auto const& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        auto saved = save_canvas_state("/work/site", text);
        ASSERT_TRUE(saved) << saved.error().text;
        expect_loads("/work/site", text);
    }
    // Saving again replaced the one file and left no temporary behind.
    EXPECT_EQ(names_in(state_folder()), std::set<std::string> { saved_file("/work/site").substr(state_folder().size() + 1) });
}

TEST_F(CanvasStateStoreTest, PathsDifferingByATrailingSlashAreTwoProjects)
{
    // The lastUsed values 2 and 1 fix the order of the listing, which the indexed checks below
    // rely on.
    ASSERT_TRUE(save_canvas_state("/work/site", "{\"projectPath\":\"/work/site\",\"lastUsed\":2}"));
    ASSERT_TRUE(save_canvas_state("/work/site/", "{\"projectPath\":\"/work/site/\",\"lastUsed\":1}"));
    EXPECT_NE(saved_file("/work/site"), saved_file("/work/site/"));
    auto listed = list_saved_projects();
    ASSERT_TRUE(listed) << listed.error().text;
    ASSERT_EQ(listed->projects.size(), 2u);
    EXPECT_EQ(listed->projects[0].path, "/work/site");
    EXPECT_EQ(listed->projects[1].path, "/work/site/");
    // The display name drops trailing slashes, so it is the same for both; only the path tells the
    // two projects apart.
    EXPECT_EQ(listed->projects[0].name, "site");
    EXPECT_EQ(listed->projects[1].name, "site");
}

TEST_F(CanvasStateStoreTest, LoadFailsOnAStateFileThatIsNotText)
{
    struct LoadCase {
        char const* project_path;
        std::string error;
    };
    LoadCase const cases[] = {
        { "/not/utf8", "stream did not contain valid UTF-8" },
        { "/a/folder", "Is a directory (os error 21)" },
    };
    // The byte FF never occurs in UTF-8, wherever it stands.
    write_file(saved_file("/not/utf8"), "{\"a\":\"\xFF\"}");
    // The stat in the load succeeds on a folder, so this is not taken for a project without a
    // document: the read is tried and its error is reported.
    std::filesystem::create_directory(saved_file("/a/folder"));
    for (auto const& test : cases) {
        SCOPED_TRACE(test.project_path);
        auto loaded = load_canvas_state(test.project_path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text, test.error);
    }
}

TEST_F(CanvasStateStoreTest, ASaveThatRunsOutOfSpaceKeepsThePreviousDocument)
{
    ASSERT_TRUE(save_canvas_state("/p", "previous"));
    // A file size limit makes the write fail part-way, as a full disk would.
    auto error = run_in_child([] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is 65536 bytes and the document has 1048576, so the data cannot fit. With
        // SIGXFSZ ignored, the write fails with an error code instead of the signal ending the
        // child.
        rlimit limit { 65536, 65536 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = save_canvas_state("/p", std::string(1 << 20, 'n'));
        return saved ? std::string("saved") : saved.error().text;
    });
    EXPECT_EQ(error, "File too large (os error 27)");
    expect_loads("/p", "previous");
    EXPECT_EQ(names_in(state_folder()).size(), 1u);
}

TEST_F(CanvasStateStoreTest, ASaveRemovesTemporariesLeftByAKilledProcess)
{
    // The fixed name of older versions and one of this version's own.
    write_file(saved_file("/p") + ".tmp", std::string(4096, 'z'));
    // Both leftovers must go in a single save: the count of one below leaves room only for the
    // document itself.
    write_file(saved_file("/p") + ".Ab12Cd.tmp", std::string(4096, 'z'));
    ASSERT_TRUE(save_canvas_state("/p", "new"));
    expect_loads("/p", "new");
    EXPECT_EQ(names_in(state_folder()).size(), 1u);
}

// Answers an empty string for a file that cannot be opened, as for an empty file.
std::string file_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `save` in a child process and answers its error text ("" when it
// saved), or "did not finish" when it is still at it after a minute: a save
// that blocks or spins must fail the test, not hang it.
template<typename Save>
std::string save_in_child_within_a_minute(Save save)
{
    int pipe_fds[2];
    // Close-on-exec keeps the pipe out of any program that either process might start.
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto saved = save();
        // Success is the empty string, so callers compare the answer with "" and a failure shows
        // its error text.
        std::string reply = saved ? "" : saved.error().text;
        ssize_t written = ::write(pipe_fds[1], reply.data(), reply.size());
        ::_exit(written == static_cast<ssize_t>(reply.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    // Closes the read end on both ways out, including the early return after the deadline.
    UniqueFd reading(pipe_fds[0]);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // With WNOHANG, waitpid answers 0 as long as the child is running, so the loop can watch the
    // deadline between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return "did not finish";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The reply is read only after the child has exited. That works because an error text is short
    // and waits in the pipe's buffer.
    std::string reply;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(reading.get(), buffer, sizeof buffer)) > 0)
        reply.append(buffer, count);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return reply;
}

TEST_F(CanvasStateStoreTest, SomethingPlantedAtATemporarysNameNeitherHoldsUpNorRedirectsASave)
{
    struct Planted {
        char const* what;
        std::function<void(std::string const& at, std::filesystem::path const& outside)> plant;
    };
    // Each plant catches a different way of opening the name carelessly: writing through the first
    // link would overwrite a file elsewhere, creating through the second would make its target,
    // and opening a FIFO for writing blocks until somebody reads it.
    Planted const plants[] = {
        { "a link to a file elsewhere", [](auto const& at, auto const& outside) {
             write_file(outside.string(), "elsewhere");
             std::filesystem::create_symlink(outside, at);
         } },
        { "a link to nothing", [](auto const& at, auto const& outside) { std::filesystem::create_symlink(outside, at); } },
        { "a FIFO nobody reads", [](auto const& at, auto const&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); } },
    };
    struct Store {
        char const* file;
        std::function<Status()> save;
        std::function<Result<std::optional<std::string>>()> load;
        std::string path;
    };
    // Calling saved_file here also creates the state folder, which must exist before anything can
    // be planted in it.
    Store const stores[] = {
        { "canvas document", [] { return save_canvas_state("/p", "saved"); }, [] { return load_canvas_state("/p"); },
            saved_file("/p") },
        { "terminal history", [] { return save_terminal_history("/p", "saved"); },
            [] { return load_terminal_history("/p"); }, *terminal_history_path("/p") },
    };
    for (auto const& store : stores) {
        for (auto const& planted : plants) {
            SCOPED_TRACE(std::string(store.file) + ", " + planted.what);
            auto outside = m_folder.path() / "outside";
            // Removes the target an earlier round created, so that the link to nothing really
            // points to nothing.
            std::filesystem::remove(outside);
            planted.plant(store.path + ".tmp", outside);

            EXPECT_EQ(save_in_child_within_a_minute(store.save), "");
            auto loaded = store.load();
            ASSERT_TRUE(loaded && loaded->has_value());
            EXPECT_EQ(**loaded, "saved");
            // The FIFO case has no file outside, so neither branch applies to it; its checks are
            // that the save finishes and the FIFO is gone.
            if (std::string(planted.what) == "a link to nothing") {
                EXPECT_FALSE(std::filesystem::exists(outside)) << "the save created the link's target";
            } else if (std::filesystem::exists(outside)) {
                EXPECT_EQ(file_text(outside), "elsewhere");
            }
            // symlink_status looks at the link itself. A plain exists follows it and would call a
            // dangling link gone while it is still there.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(store.path + ".tmp")));
            // Without a document left over, what the next round loads can only come from that
            // round's save.
            std::filesystem::remove(store.path);
        }
    }
}

TEST_F(CanvasStateStoreTest, KillingASaveMidwayKeepsAWholeDocument)
{
    std::string const previous = "previous document";
    ASSERT_TRUE(save_canvas_state("/p", previous));
    std::string const first(32 << 20, 'a');
    std::string const second(32 << 20, 'b');
    pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) {
            (void)save_canvas_state("/p", first);
            (void)save_canvas_state("/p", second);
        }
    }
    // Kill the saver once it is writing a temporary.
    auto writing_a_temporary = [&] {
        std::error_code missing;
        for (auto const& entry : std::filesystem::directory_iterator(state_folder(), missing))
            if (entry.path().extension() == ".tmp" && std::filesystem::file_size(entry.path(), missing) > 0 && !missing)
                return true;
        return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing_a_temporary() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child's loop has no end, so the signal is the only expected way for it to finish.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto loaded = load_canvas_state("/p");
    ASSERT_TRUE(loaded) << loaded.error().text;
    ASSERT_TRUE(loaded->has_value());
    EXPECT_TRUE(**loaded == previous || **loaded == first || **loaded == second)
        << "a mixed document of " << (*loaded)->size() << " bytes";
    ASSERT_TRUE(list_saved_projects());

    ASSERT_TRUE(save_canvas_state("/p", "after"));
    expect_loads("/p", "after");
    EXPECT_EQ(names_in(state_folder()).size(), 1u);
}

namespace {

struct StateFile {
    std::string name;
    std::string content;
    // No value leaves the time that writing the file gave it. It matters only for documents that
    // fall back to the file's time.
    std::optional<time_t> modified = std::nullopt;
};

}

TEST_F(CanvasStateStoreTest, ListReadsEveryJsonDocumentAndSortsByLastUsed)
{
    // From upper.JSON to a.json.tmp the name rules a file out: the extension is case-sensitive,
    // counts from the last dot and needs something before it. The documents after those have a
    // valid name but describe no project. A lastUsed of 1.5 or 1e3 is parsed as floating point,
    // and 9223372036854775808 is one more than a signed 64-bit integer holds, so these fall back
    // to the file's time.
    StateFile const files[] = {
        { "a.json", R"({"projectPath":"/work/site","lastUsed":1700000000000})" },
        { "b.json", R"({"projectPath":"/work/site/","lastUsed":1700000000500})" },
        { "root.json", R"({"projectPath":"/","lastUsed":1600000000000})" },
        { "deep.json", R"({"projectPath":"a//b//","lastUsed":1600000000001})" },
        { "relative.json", R"({"projectPath":"plain","lastUsed":1600000000002})" },
        { "negative.json", R"({"projectPath":"/p/negative","lastUsed":-5})" },
        { "no-last-used.json", R"({"projectPath":"/p/none"})", 1500000000 },
        { "fraction.json", R"({"projectPath":"/p/fraction","lastUsed":1.5})", 1500000001 },
        { "exponent.json", R"({"projectPath":"/p/exponent","lastUsed":1e3})", 1500000002 },
        { "too-large.json", R"({"projectPath":"/p/large","lastUsed":9223372036854775808})", 1500000003 },
        { "text.json", R"({"projectPath":"/p/text","lastUsed":"1700000000000"})", 1500000004 },
        { "before-epoch.json", R"({"projectPath":"/p/old"})", -100 },
        { "upper.JSON", R"({"projectPath":"/skip/upper","lastUsed":1})" },
        { "no-extension", R"({"projectPath":"/skip/none","lastUsed":1})" },
        { ".json", R"({"projectPath":"/skip/dot","lastUsed":1})" },
        { "a.json.tmp", R"({"projectPath":"/skip/tmp","lastUsed":1})" },
        { "not-json.json", "hello" },
        { "no-path.json", R"({"lastUsed":1})" },
        { "empty-path.json", R"({"projectPath":"","lastUsed":1})" },
        { "number-path.json", R"({"projectPath":5,"lastUsed":1})" },
        { "array.json", R"([{"projectPath":"/skip/array"}])" },
    };
    std::filesystem::create_directories(state_folder());
    for (auto const& file : files) {
        write_file(state_folder() + "/" + file.name, file.content);
        // Set after the content is written, since writing would move the time to now.
        if (file.modified)
            set_modification_time(state_folder() + "/" + file.name, *file.modified);
    }

    struct Expected {
        std::string path;
        std::string name;
        std::int64_t last_used;
    };
    // The values are compared as plain numbers, so file times in seconds, around 1.5 billion, sort
    // below the page's milliseconds. A file time before 1970 counts as 0, while a lastUsed of -5
    // is a valid integer, is kept, and so comes last.
    Expected const expected[] = {
        { "/work/site/", "site", 1700000000500 },
        { "/work/site", "site", 1700000000000 },
        { "plain", "plain", 1600000000002 },
        { "a//b//", "b", 1600000000001 },
        { "/", "", 1600000000000 },
        { "/p/text", "text", 1500000004 },
        { "/p/large", "large", 1500000003 },
        { "/p/exponent", "exponent", 1500000002 },
        { "/p/fraction", "fraction", 1500000001 },
        { "/p/none", "none", 1500000000 },
        { "/p/old", "old", 0 },
        { "/p/negative", "negative", -5 },
    };
    auto listed = list_saved_projects();
    ASSERT_TRUE(listed) << listed.error().text;
    auto const& projects = listed->projects;
    // Has to stop the test on a mismatch, because the loop uses the same index for both arrays.
    ASSERT_EQ(projects.size(), std::size(expected));
    for (std::size_t i = 0; i < projects.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(projects[i].path, expected[i].path);
        EXPECT_EQ(projects[i].name, expected[i].name);
        EXPECT_EQ(projects[i].last_used, expected[i].last_used);
    }
    EXPECT_TRUE(listed->skipped.empty()) << "a document that is text but no project is no fault";
}

TEST_F(CanvasStateStoreTest, TwoFilesOfOneProjectListOnceWithTheLargerLastUsed)
{
    std::filesystem::create_directories(state_folder());
    // Whatever order the folder yields them in, the larger value wins.
    write_file(state_folder() + "/one-a.json", R"({"projectPath":"/one","lastUsed":10})");
    write_file(state_folder() + "/one-b.json", R"({"projectPath":"/one","lastUsed":20})");
    // The larger value is in the first file here and in the second one above. Read in name order,
    // /one has its 10 replaced by 20, while /two keeps its 40 against 30.
    write_file(state_folder() + "/two-a.json", R"({"projectPath":"/two","lastUsed":40})");
    write_file(state_folder() + "/two-b.json", R"({"projectPath":"/two","lastUsed":30})");

    auto listed = list_saved_projects();
    ASSERT_TRUE(listed) << listed.error().text;
    ASSERT_EQ(listed->projects.size(), 2u);
    EXPECT_EQ(listed->projects[0].path, "/two");
    EXPECT_EQ(listed->projects[0].last_used, 40);
    EXPECT_EQ(listed->projects[1].path, "/one");
    EXPECT_EQ(listed->projects[1].last_used, 20);
}

TEST_F(CanvasStateStoreTest, ADocumentThatCannotBeReadIsLeftOutOfTheListAndNamed)
{
    struct BadCase {
        char const* behaviour;
        std::function<void(std::string const& path)> make;
        std::string reason;
    };
    // The reasons come from different checks: the text check, the read itself, the file type and
    // the size. A FIFO opened for reading in the ordinary way would block the listing until a
    // writer came.
    BadCase const cases[] = {
        { "bytes that are not UTF-8", [](auto const& path) { write_file(path, "{\"projectPath\":\"/x\xFF\"}"); },
            "stream did not contain valid UTF-8" },
        { "a folder named like a state file", [](auto const& path) { std::filesystem::create_directory(path); },
            "Is a directory (os error 21)" },
        { "a FIFO named like a state file", [](auto const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
            "Path is not a regular file" },
        // Sparse: it takes no room on the disk, but reading it whole would
        // take hundreds of megabytes of memory.
        { "a 300 MB document", [](auto const& path) {
             // The file starts as a valid project document, so only its size can keep /huge out of
             // the list.
             write_file(path, R"({"projectPath":"/huge","lastUsed":3})");
             std::filesystem::resize_file(path, 300'000'000);
         },
            "Canvas document is larger than 8388608 bytes" },
    };
    std::filesystem::create_directories(state_folder());
    write_file(state_folder() + "/good.json", R"({"projectPath":"/good","lastUsed":1})");
    write_file(state_folder() + "/also-good.json", R"({"projectPath":"/also-good","lastUsed":2})");
    for (auto const& test : cases) {
        SCOPED_TRACE(test.behaviour);
        // Clears whatever kind of entry the previous round left, file, folder or FIFO; in the
        // first round there is nothing to remove, which is no error.
        std::filesystem::remove_all(state_folder() + "/bad.json");
        test.make(state_folder() + "/bad.json");
        auto listed = list_saved_projects();
        ASSERT_TRUE(listed) << listed.error().text;
        ASSERT_EQ(listed->projects.size(), 2u);
        EXPECT_EQ(listed->projects[0].path, "/also-good");
        EXPECT_EQ(listed->projects[1].path, "/good");
        // Compares the whole vector, so a good document reported as skipped would fail as well.
        EXPECT_EQ(listed->skipped, std::vector<std::string> { "bad.json: " + test.reason });
    }
}

TEST_F(CanvasStateStoreTest, DocumentsLargerThanTheLimitAreNeitherSavedNorRead)
{
    // The limit is inclusive: 8388608 bytes are saved, and one byte more is refused before the
    // state file is touched, so the load below still finds this document.
    ASSERT_TRUE(save_canvas_state("/p", std::string(MAX_CANVAS_DOCUMENT_BYTES, 'x')));
    auto saved = save_canvas_state("/p", std::string(MAX_CANVAS_DOCUMENT_BYTES + 1, 'x'));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "Canvas document is larger than 8388608 bytes");
    expect_loads("/p", std::string(MAX_CANVAS_DOCUMENT_BYTES, 'x'));

    // Grows the file without going through the store, so the size check in the save has no part in
    // it and the load must apply its own.
    std::filesystem::resize_file(saved_file("/p"), 300'000'000);
    auto loaded = load_canvas_state("/p");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text, "Canvas document is larger than 8388608 bytes");
}

// The listing looks up the folder the same way as a save does, so on a first start it finds an
// empty folder instead of failing on a missing one.
TEST_F(CanvasStateStoreTest, ListingWithNoStateFolderCreatesItAndAnswersAnEmptyList)
{
    auto listed = list_saved_projects();
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_TRUE(listed->projects.empty());
    EXPECT_TRUE(std::filesystem::is_directory(state_folder()));
}
