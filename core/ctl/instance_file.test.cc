#include "ctl/instance_file.h"
#include "testing/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(InstanceFile, IsPrivateAndGoneWhenDropped)
{
    TempFolder scratch;
    auto folder = scratch.path() / "runtime" / "tessaloom";
    ::umask(0);
    std::filesystem::path path;
    {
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
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(live_instances(folder).empty());
}

TEST(InstanceFile, LiveInstancesPassOverStaleAndBrokenFilesNewestFirst)
{
    TempFolder scratch;
    auto write = [&](std::string const& name, std::string const& text) { std::ofstream(scratch.path() / name) << text; };
    write("1.json", instance_record_json({ dead_pid(), 1111, "dead", 50 }));
    write("2.json", "{ not json");
    write("3.json", R"({"pid":1,"port":99999,"token":"x"})");
    write("4.json", instance_record_json({ ::getpid(), 2222, "older", 10 }));
    write("5.json", instance_record_json({ ::getppid(), 3333, "newer", 20 }));
    write("6.txt", instance_record_json({ ::getpid(), 4444, "not a record file", 30 }));

    auto found = live_instances(scratch.path());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].token, "newer");
    EXPECT_EQ(found[1].token, "older");
    EXPECT_TRUE(live_instances(scratch.path() / "missing").empty());
}

}
