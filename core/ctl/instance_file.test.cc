/*
 * Checks the instance files against a real file system: their modes and lifetime, the choice among
 * several records, and the refusal of folders, files and pids that belong to someone else. The
 * helpers supply the ingredients, namely a pid that is gone, a process of another user and a file
 * of mode 0600. Most bad records are wrong in a single respect, so that a pass shows which check
 * caught them. Cases that need a second user run only as root; the others run for anyone.
 */
#include "ctl/instance_file.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Keeps the setuid, setgid and sticky bits along with the permissions. The struct is zeroed, so a
// failed stat gives 0 besides the reported failure.
unsigned mode_of(std::filesystem::path const& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A pid that surely names no process: a child that has exited and been reaped.
int dead_pid()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Until it is reaped, the exited child is a zombie that still has its entry in /proc and would
    // count as a live process.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

constexpr uid_t OTHER_UID = 65534; // nobody

// A process of another user, started as the probes did, through setpriv.
class OtherUsersProcess {
public:
    // Changing the uid needs root, so the test creates this only then. A failed spawn leaves the
    // pid at 0. A successful one does not yet mean that the user has changed, as setpriv does that
    // after it starts.
    OtherUsersProcess()
    {
        char const* arguments[] = { "setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", "sleep", "60", nullptr };
        if (::posix_spawnp(&m_pid, "setpriv", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0)
            m_pid = 0;
    }
    ~OtherUsersProcess()
    {
        // Signalling pid 0 would kill the test's own process group. The wait after the kill leaves
        // no zombie behind.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};

// A failed search is reported and then treated as an empty list, so the caller can go on without
// touching a missing value.
std::vector<InstanceRecord> live_instances(std::filesystem::path const& folder)
{
    auto found = find_instances(folder);
    EXPECT_TRUE(found.has_value()) << found.error().text;
    return found ? found->live : std::vector<InstanceRecord> {};
}

// The stream creates the file with the umask's mode; the second step brings it to the 0600 that
// the reader insists on.
void write_private(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(InstanceFile, IsPrivateAndGoneWhenDropped)
{
    TempFolder scratch;
    // Neither level exists yet, so create has to make the parent too.
    auto folder = scratch.path() / "runtime" / "tessaloom";
    ::umask(0);
    std::filesystem::path path;
    {
        // Created under a umask of 0, which removes no bits: the modes checked below come from
        // create itself. The usual umask is put back before the first assertion that can leave the
        // test.
        auto file = InstanceFile::create(folder, { ::getpid(), 4321, "secret", 7 });
        ::umask(022);
        ASSERT_TRUE(file.has_value()) << file.error().text;
        path = file->path();
        EXPECT_EQ(path, folder / (std::to_string(::getpid()) + ".json"));
        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(mode_of(folder), 0700u);
        auto found = live_instances(folder);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].port, 4321u);
        EXPECT_EQ(found[0].token, "secret");
        // This is the name the record was written under before the rename.
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    }
    // The object went out of scope with the block. The folder stays, and an empty one is searched
    // without error.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(live_instances(folder).empty());
}

TEST(InstanceFile, LiveInstancesPassOverStaleAndBrokenFilesNewestFirst)
{
    TempFolder scratch;
    // Written as private files, so a record that is passed over fails for its content or name and
    // not for its mode.
    auto write = [&](std::string const& name, std::string const& text) { write_private(scratch.path() / name, text); };
    // Has the latest start time of all, so it would come first if its dead pid were not noticed.
    write("1.json", instance_record_json({ dead_pid(), 1111, "dead", 50 }));
    write("2.json", "{ not json");
    write("3.json", R"({"pid":1,"port":99999,"token":"x"})");
    write("4.json", instance_record_json({ ::getpid(), 2222, "older", 10 }));
    // The parent process serves as a second live pid, which supposes that it runs under the same
    // user as the test.
    write("5.json", instance_record_json({ ::getppid(), 3333, "newer", 20 }));
    write("6.txt", instance_record_json({ ::getpid(), 4444, "not a record file", 30 }));

    auto found = live_instances(scratch.path());
    // What remains is 4.json and 5.json: the others fall to a dead pid, broken JSON, port 99999
    // and the .txt extension. Start time 20 comes before 10, against the order of the file names.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].token, "newer");
    EXPECT_EQ(found[1].token, "older");
    EXPECT_TRUE(live_instances(scratch.path() / "missing").empty());
}

TEST(InstanceFile, TrustsNothingInTheFolderThatAnotherUserCouldHaveWritten)
{
    TempFolder scratch;
    auto folder = scratch.path() / "tessaloom";
    ASSERT_TRUE(std::filesystem::create_directory(folder));

    struct FolderCase {
        char const* behaviour;
        mode_t mode;
        bool other_owner;
        std::string error;
    };
    // The first two have the right owner and a wrong mode, the last the right mode and a wrong
    // owner. The full messages are compared, so the text in check_private_folder must change
    // together with these.
    FolderCase const folder_cases[] = {
        { "open to everyone", 0777, false, "the runtime folder " + folder.string() + " has mode 0777; it must be 0700 (chmod 700 it, or remove it)" },
        { "readable by the group", 0750, false, "the runtime folder " + folder.string() + " has mode 0750; it must be 0700 (chmod 700 it, or remove it)" },
        { "another user's", 0700, true, "the runtime folder " + folder.string() + " belongs to uid 65534, not to you; another user may have put files in it (remove it, and it is made again)" },
    };
    for (auto const& test : folder_cases) {
        if (test.other_owner && ::geteuid() != 0)
            continue; // Only root can give a folder away.
        // Each pass sets both owner and mode, so nothing carries over from the case before. The -1
        // leaves the group as it is.
        ASSERT_EQ(::chown(folder.c_str(), test.other_owner ? OTHER_UID : ::geteuid(), -1), 0);
        ASSERT_EQ(::chmod(folder.c_str(), test.mode), 0);
        auto found = find_instances(folder);
        ASSERT_FALSE(found.has_value()) << test.behaviour;
        EXPECT_EQ(found.error().text, test.error) << test.behaviour;
        // The instance does not write its token into it either.
        auto file = InstanceFile::create(folder, { ::getpid(), 4321, "secret", 7 });
        ASSERT_FALSE(file.has_value()) << test.behaviour;
        EXPECT_EQ(file.error().text, test.error) << test.behaviour;
        EXPECT_FALSE(std::filesystem::exists(folder / (std::to_string(::getpid()) + ".json"))) << test.behaviour;
    }
    // The files below go into this same folder, so it has to pass the check again.
    ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), -1), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

    // A link in place of the folder is not the folder.
    auto link = scratch.path() / "link";
    std::filesystem::create_directory_symlink(folder, link);
    // The target is in order by now, so only the link itself can be the reason.
    ASSERT_FALSE(find_instances(link).has_value());

    // Files: only private ones of ours, naming a process of ours.
    write_private(folder / "1.json", instance_record_json({ ::getpid(), 1111, "ours", 10 }));
    // It names a live process of this user and starts later than 1.json, so it would win if its
    // mode were not checked.
    write_private(folder / "2.json", instance_record_json({ ::getpid(), 2222, "readable by all", 20 }));
    ::chmod((folder / "2.json").c_str(), 0644);
    std::filesystem::create_symlink(folder / "1.json", folder / "3.json");
    // The second text is the system's message for ELOOP, which an open with O_NOFOLLOW gives for a
    // link.
    std::vector<std::string> expected_refusals = {
        (folder / "2.json").string() + " has mode 0644; it must be 0600",
        (folder / "3.json").string() + ": Too many levels of symbolic links",
    };
    // Filled only for root; otherwise there is no process to end, and the remaining checks still
    // run.
    std::optional<OtherUsersProcess> stranger;
    if (::geteuid() == 0) {
        // The pid and the mode are in order, which leaves the owner as the only fault.
        write_private(folder / "4.json", instance_record_json({ ::getpid(), 4444, "planted", 40 }));
        ASSERT_EQ(::chown((folder / "4.json").c_str(), OTHER_UID, OTHER_UID), 0);
        expected_refusals.push_back((folder / "4.json").string() + " belongs to uid 65534, not to you");
        // A stranger's process that took the pid of an instance that died.
        stranger.emplace();
        ASSERT_GT(stranger->pid(), 0);
        // Without an entry in /proc, is_own_live_process answers false to root for any pid, and
        // the checks on the stranger would pass without showing anything.
        ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(stranger->pid())));
        // setpriv changes its user before it turns into sleep: wait for that.
        for (int i = 0; i < 200 && is_own_live_process(stranger->pid()); ++i)
            ::usleep(10'000);
        // The file itself is private and ours, so it is read and then dropped for its pid. That
        // adds no refusal, hence none is expected for it.
        write_private(folder / "5.json", instance_record_json({ stranger->pid(), 5555, "a stranger's pid", 50 }));
    }

    auto found = find_instances(folder);
    ASSERT_TRUE(found.has_value()) << found.error().text;
    ASSERT_EQ(found->live.size(), 1u);
    EXPECT_EQ(found->live[0].token, "ours");
    // A folder is listed in no fixed order, so both lists are sorted before they are compared.
    std::ranges::sort(found->refused);
    std::ranges::sort(expected_refusals);
    EXPECT_EQ(found->refused, expected_refusals);
    if (stranger)
        EXPECT_FALSE(is_own_live_process(stranger->pid()));
    EXPECT_TRUE(is_own_live_process(::getpid()));
    EXPECT_FALSE(is_own_live_process(dead_pid()));
}

}
