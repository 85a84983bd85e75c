/*
 * Checks how the registry launches shells and answers requests, using real child processes. Most
 * tests prepare this process's environment or the test folder, create a session, and then learn
 * what the child got from a file it writes, from its terminal output or from /proc. The
 * preparation has to come before create, because the child takes its environment, folder and
 * signal state from that moment. The remaining tests cover the choice of shell, ids, sizes and
 * error texts.
 */
#include "testing/scoped_environment.h"
#include "testing/session_test_fixture.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <regex>

namespace {

// Each of these is set in this process and must be absent from the shell's environment.
char const* const REMOVED_VARIABLES[] = { "npm_config_prefix", "NPM_CONFIG_PREFIX", "ANTHROPIC_API_KEY",
    "ANTHROPIC_BASE_URL", "ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
    "ANTHROPIC_DEFAULT_OPUS_MODEL", "CLAUDE_CODE_SUBAGENT_MODEL", "KIMI_API_KEY", "TESSALOOM_TOKEN", "GEMINI_API_KEY" };

// Splits at the first equals sign, so "A=b=c" gives A the value "b=c". Lines without one are
// skipped, which means a value that spans lines keeps only its first.
std::map<std::string, std::string> parse_environment(std::string const& text)
{
    std::map<std::string, std::string> variables;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto equals = line.find('=');
        if (equals != std::string::npos)
            variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return variables;
}

using SessionRegistry_ = SessionFixture;

TEST_F(SessionRegistry_, ShellSeesTheSessionEnvironment)
{
    ScopedEnvironment environment;
    // Set before the session exists, so that a variable missing from the child was removed by the
    // launch and not merely absent here.
    for (auto const* name : REMOVED_VARIABLES)
        environment.set(name, "leaked");
    environment.set("TERM", "dumb");
    // Differs from a removed name only in case, so a comparison that ignores case would drop it
    // and fail the test.
    environment.set("anthropic_api_key", "kept: names match exactly");
    environment.set("LOOMDECK_KEPT", "a value with spaces");
    // Simulates running inside another terminal: the inherited id must be replaced by the new
    // session's own, not passed on.
    environment.set("LOOMDECK_TERMINAL", "an enclosing terminal's id");

    auto id = create();
    auto env_file = m_folder / "env";
    // Written under a temporary name and then renamed, so wait_for_file cannot see the file before
    // it is complete.
    write(id, "env > '" + env_file.string() + ".tmp' && mv '" + env_file.string() + ".tmp' '" + env_file.string() + "'\n");
    ASSERT_TRUE(wait_for_file(env_file));
    auto variables = parse_environment(read_text_file(env_file));

    EXPECT_EQ(variables["TERM"], "xterm-256color");
    EXPECT_EQ(variables["COLORTERM"], "truecolor");
    EXPECT_EQ(variables["TERM_PROGRAM"], "tessaloom");
    EXPECT_EQ(variables["TERM_PROGRAM_VERSION"], "0.1.0");
    EXPECT_EQ(variables["anthropic_api_key"], "kept: names match exactly");
    EXPECT_EQ(variables["LOOMDECK_KEPT"], "a value with spaces");
    EXPECT_EQ(variables["LOOMDECK_TERMINAL"], id);
    for (auto const* name : REMOVED_VARIABLES)
        EXPECT_FALSE(variables.contains(name)) << name;
}

// One shell name and the arguments the child must receive for it, not counting its own name.
struct ArgumentsCase {
    char const* behaviour;
    std::string script_name;
    bool bare_name; // Found on the child's PATH rather than given as a path.
    std::vector<std::string> arguments;
};

// The rule looks at the end of the name: "probe-bash" gets -l and -i, while "bash-probe" gets
// none.
ArgumentsCase const arguments_cases[] = {
    { "a name ending in bash is a login, interactive shell", "probe-bash", false, { "-l", "-i" } },
    { "a name ending in zsh is a login, interactive shell", "probe-zsh", false, { "-l", "-i" } },
    { "a bare name is looked up on PATH and keeps the suffix rule", "probe-bash", true, { "-l", "-i" } },
    { "sh gets no arguments", "probe-sh", false, {} },
    { "fish gets no arguments", "fish", false, {} },
    { "bash inside a name is not a suffix", "bash-probe", false, {} },
};

class ShellArguments : public SessionFixture, public testing::WithParamInterface<ArgumentsCase> { };

// The shell is a script that writes its own path and arguments, one per line, to a file beside
// itself. It then becomes cat, so that it stays alive on the terminal instead of ending at once.
TEST_P(ShellArguments, FollowTheShellName)
{
    auto const& test = GetParam();
    auto bin = m_folder / "bin";
    std::filesystem::create_directories(bin);
    // The probe records what it was started with, then waits on the terminal.
    write_text_file(bin / test.script_name,
        "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
        "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\nexec cat\n",
        true);
    ScopedEnvironment environment;
    std::string shell = (bin / test.script_name).string();
    if (test.bare_name) {
        // The probe's folder goes in front so that its name is found there first; the rest of PATH
        // stays because the script needs dirname, mv and cat.
        environment.set("PATH", bin.string() + ":" + std::string(::getenv("PATH")));
        shell = test.script_name;
    }
    create(shell);
    ASSERT_TRUE(wait_for_file(bin / "args")) << test.behaviour;

    // For a script the kernel passes the path it was found at, so a bare name also shows up here
    // as the full path. With probe-bash the file holds three lines: the path, -l and -i.
    std::string expected = (bin / test.script_name).string() + "\n";
    for (auto const& argument : test.arguments)
        expected += argument + "\n";
    EXPECT_EQ(read_text_file(bin / "args"), expected) << test.behaviour;
}

INSTANTIATE_TEST_SUITE_P(Table, ShellArguments, testing::ValuesIn(arguments_cases));

// The choice is a plain function of the request, the environment and the login shell, so the order
// of preference is tested without starting anything.
TEST(ShellChoice, FollowsTheRequestThenShellThenTheLoginShellThenSh)
{
    // In the fourth case SHELL holds a byte that is not valid UTF-8 and is passed over, so with no
    // login shell the answer is /bin/sh. Its literal is in two parts because the b and a of "bash"
    // would otherwise be read as more hex digits of the escape.
    struct Case {
        std::optional<std::string> requested;
        std::vector<std::string> environment;
        std::optional<std::string> login;
        std::string shell;
    } const cases[] = {
        { std::nullopt, {}, "/bin/bash", "/bin/bash" },
        { std::nullopt, {}, std::nullopt, "/bin/sh" },
        { std::nullopt, { "SHELL=/usr/bin/fish" }, "/bin/bash", "/usr/bin/fish" },
        { std::nullopt, { "SHELL=/bin/\xFF" "bash" }, std::nullopt, "/bin/sh" },
        { std::string("/bin/sh"), { "SHELL=/usr/bin/fish" }, "/bin/bash", "/bin/sh" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(choose_shell(test.requested, test.environment, test.login), test.shell);
    // This machine's own entry names a shell that exists.
    auto login = login_shell();
    // Needs the user running the tests to have a login shell on this machine.
    ASSERT_TRUE(login.has_value());
    EXPECT_TRUE(std::filesystem::exists(*login)) << *login;
    EXPECT_EQ(shell_arguments("/bin/zsh"), (std::vector<std::string> { "-l", "-i" }));
}

struct DirectoryCase {
    char const* behaviour;
    std::optional<std::string> cwd; // Relative to the test folder.
    std::string expected;            // Relative to the test folder.
};

DirectoryCase const directory_cases[] = {
    { "an existing folder is used", std::string("project"), "project" },
    { "a missing folder falls back to HOME", std::string("missing"), "home" },
    { "a regular file falls back to HOME", std::string("file.txt"), "home" },
    { "no folder starts in HOME", std::nullopt, "home" },
};

class WorkingDirectory : public SessionFixture, public testing::WithParamInterface<DirectoryCase> { };

// A folder that cannot be used must not stop the session from starting: a missing one and a
// regular file both lead to HOME.
TEST_P(WorkingDirectory, IsTheRequestedFolderOrHome)
{
    auto const& test = GetParam();
    // The kernel reports a working directory with symbolic links resolved, so the expected path
    // must be resolved too.
    auto folder = std::filesystem::canonical(m_folder.path());
    std::filesystem::create_directories(folder / "project");
    std::filesystem::create_directories(folder / "home");
    write_text_file(folder / "file.txt", "not a folder");
    ScopedEnvironment environment;
    environment.set("HOME", (folder / "home").string());

    auto cwd = test.cwd ? std::optional<std::string>((folder / *test.cwd).string()) : std::nullopt;
    // cat reads no startup files and never changes folder, so the child stays where the launch put
    // it.
    auto id = create("/bin/cat", cwd);
    auto pid = m_state->pid_of(id);
    ASSERT_TRUE(pid);
    // Read without waiting, so this also relies on the child having changed folder by the time
    // create returns.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/cwd"), folder / test.expected) << test.behaviour;
}

INSTANTIATE_TEST_SUITE_P(Table, WorkingDirectory, testing::ValuesIn(directory_cases));

// Reads one field of /proc/<pid>/status, or an empty string when it is not there. The newline in
// the search ties the name to the start of a line, so the file's very first field cannot be found
// this way.
std::string status_field(pid_t pid, std::string const& name)
{
    auto status = read_text_file("/proc/" + std::to_string(pid) + "/status");
    auto start = status.find("\n" + name + ":");
    if (start == std::string::npos)
        return {};
    // The 2 stands for the newline and the colon around the name: for SigBlk the value is sought
    // from 8 characters past the newline, then blanks are skipped.
    start = status.find_first_not_of(" \t", start + name.size() + 2);
    return status.substr(start, status.find('\n', start) - start);
}

TEST_F(SessionRegistry_, ChildLeadsANewSessionOnItsTerminalWithCleanSignalsAndNoInheritedDescriptors)
{
    // Give this process what a careless spawn would pass on: a blocked
    // signal, an ignored one and a descriptor without close-on-exec.
    sigset_t blocked, previous_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    // A blocked mask and ignored signals both survive fork and exec, so unless the launch resets
    // them the child would start with SIGUSR1 blocked and deaf to Ctrl-C.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask);
    auto previous_sigint = std::signal(SIGINT, SIG_IGN);
    UniqueFd inheritable(::open("/dev/null", O_RDONLY));

    auto id = create("/bin/cat");

    // Put back as soon as the child has started, so that the rest of the test and later tests run
    // with normal signals.
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    std::signal(SIGINT, previous_sigint);
    auto pid = *m_state->pid_of(id);
    auto proc = "/proc/" + std::to_string(pid);
    // Once cat has copied a line back, the dynamic loader's own descriptors
    // are closed again.
    write(id, "copied-line\n");
    // The text must appear twice: the terminal echoes the typed line once, and cat prints it again
    // after reading it. One occurrence would not prove that cat is running.
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto const& output = m_output[id];
            auto first = output.find("copied-line");
            return first != std::string::npos && output.find("copied-line", first + 1) != std::string::npos;
        },
        20s));

    EXPECT_EQ(status_field(pid, "SigBlk"), "0000000000000000");
    // Signals 32 and 33 belong to the C library's threads implementation:
    // sigaction refuses them, so whatever the launching environment set for
    // them is inherited and is not ours to reset.
    auto ignored = std::stoull(status_field(pid, "SigIgn"), nullptr, 16);
    // Signal n is bit n - 1 of the mask, so signals 32 and 33 are bits 31 and 32. An ignored
    // SIGINT, signal 2, would leave the value 2 and fail.
    EXPECT_EQ(ignored & ~((1ull << 31) | (1ull << 32)), 0u) << status_field(pid, "SigIgn");

    auto stat = read_text_file(proc + "/stat");
    // The second field is the program name in parentheses and may itself contain blanks or
    // parentheses, so parsing starts two characters past the last closing one, at the state
    // letter.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state;
    int parent, group, session, tty;
    fields >> state >> parent >> group >> session >> tty;
    // A process whose session and group ids equal its own pid leads both, which it must to have a
    // controlling terminal of its own.
    EXPECT_EQ(session, pid) << "the child leads its own session";
    EXPECT_EQ(group, pid);
    EXPECT_NE(tty, 0) << "the terminal is its controlling terminal";

    std::vector<std::string> descriptors;
    for (auto const& entry : std::filesystem::directory_iterator(proc + "/fd"))
        descriptors.push_back(entry.path().filename().string() + " " + std::filesystem::read_symlink(entry.path()).string());
    // Directory entries come in no fixed order; sorted, the entry for descriptor 0 is first.
    std::sort(descriptors.begin(), descriptors.end());
    // Exactly three: /dev/null, opened above without close-on-exec, would appear as a fourth if
    // the launch let it through.
    ASSERT_EQ(descriptors.size(), 3u) << testing::PrintToString(descriptors);
    // Skips the "0 " in front of the link target, leaving the terminal's path to compare all three
    // descriptors with.
    auto terminal = descriptors[0].substr(2);
    EXPECT_TRUE(terminal.starts_with("/dev/pts/")) << terminal;
    EXPECT_EQ(descriptors, (std::vector<std::string> { "0 " + terminal, "1 " + terminal, "2 " + terminal }));
}

TEST_F(SessionRegistry_, StartsAt120By30AndResizes)
{
    auto id = create();
    write(id, "stty size\n");
    ASSERT_TRUE(wait_for_output(id, "30 120"));
    // Columns come first here, but stty prints rows first, so 100 by 40 reads back as "40 100".
    ASSERT_TRUE(m_state->resize_session(id, 100, 40));
    write(id, "stty size\n");
    EXPECT_TRUE(wait_for_output(id, "40 100"));
    // The values go through unchanged, 0 included.
    ASSERT_TRUE(m_state->resize_session(id, 0, 0));
    // The marker is computed by the shell, so "end-42" appears only in the output and not in the
    // echo of the typed command.
    write(id, "stty size; echo end-$((6*7))\n");
    EXPECT_TRUE(wait_for_output(id, "0 0\r\nend-42"));
}

TEST_F(SessionRegistry_, IdsAreDistinctUuidsAndSessionsKeepTheirOwnOutput)
{
    auto first = create();
    auto second = create();
    // The fixed 4 is the version of a random UUID, and the 8, 9, a or b opening the fourth group
    // is its variant.
    std::regex const uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first, uuid)) << first;
    EXPECT_TRUE(std::regex_match(second, uuid)) << second;
    EXPECT_NE(first, second);

    write(first, "echo first-$((1+1))\n");
    ASSERT_TRUE(wait_for_output(first, "first-2"));
    // The first session is closed before the second is used, which shows that closing one leaves
    // the other working.
    ASSERT_TRUE(m_state->close_session(first));
    write(second, "echo second-$((2+2))\n");
    ASSERT_TRUE(wait_for_output(second, "second-4"));
    EXPECT_EQ(m_output[second].find("first-"), std::string::npos);
    for (auto owner : m_owners_seen)
        EXPECT_EQ(owner, OWNER);
}

TEST_F(SessionRegistry_, UnknownIdsAndFailedStartsAnswerTheirTexts)
{
    // Written without the executable flag, so starting it fails with a permission error although
    // the file exists.
    write_text_file(m_folder / "not-executable", "#!/bin/sh\n");
    EXPECT_EQ(m_state->write_session("nope", "x").error().text, "session not found");
    EXPECT_EQ(m_state->resize_session("nope", 80, 24).error().text, "session not found");
    EXPECT_TRUE(m_state->close_session("nope"));

    // A failed exec happens in the child, yet create_session must return it with the shell as it
    // was requested and the system's text for the error.
    struct Case {
        std::string shell;
        std::string error;
    } const failures[] = {
        { "/nonexistent/sh", "spawn /nonexistent/sh: No such file or directory" },
        { "no-such-shell-on-path", "spawn no-such-shell-on-path: No such file or directory" },
        { (m_folder / "not-executable").string(), "spawn " + (m_folder / "not-executable").string() + ": Permission denied" },
    };
    // Counted before and compared afterwards, since the test process may already have other
    // children.
    auto children_before = child_processes().size();
    for (auto const& failure : failures) {
        auto created = m_state->create_session(OWNER, failure.shell, std::nullopt);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().text, failure.error);
    }
    EXPECT_EQ(child_processes().size(), children_before) << "a failed start leaves no child behind";

    auto id = create();
    // A closed id behaves like one that never existed: closing it again succeeds, while writing to
    // it is an error.
    ASSERT_TRUE(m_state->close_session(id));
    EXPECT_TRUE(m_state->close_session(id)) << "closing twice succeeds";
    EXPECT_EQ(m_state->write_session(id, "x").error().text, "session not found");
}
}
