/*
 * Wires a session registry to the fixture: output the registry hands over is packed by
 * terminal_data_message, and receive parses it back and appends the text to m_output under the
 * session's id. Sessions made through create are remembered, so that TearDown can close them and
 * wait for their children before the registry goes. The waits run the main loop until their
 * condition holds or time runs out.
 */
#pragma once

// Shared by the session tests: a SessionRegistry on real pseudo-terminals whose
// output is collected per session, a fresh temporary folder, and waits with
// deadlines (never sleeps).

#include "base/json.h"
#include "base/main_loop.h"
#include "commands/terminal_data.h"
#include "sessions/session_registry.h"
#include "testing/temp_folder.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

inline std::string read_text_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void write_text_file(std::filesystem::path const& path, std::string const& text, bool executable = false)
{
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                | std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
}

// Names that begin with a dot are left out, which drops "." and ".." but hidden files too. A
// folder that cannot be opened counts as 0.
inline std::size_t count_entries(char const* directory)
{
    std::size_t count = 0;
    if (DIR* dir = ::opendir(directory)) {
        while (auto* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// Processes whose parent is this process (running or zombie).
inline std::vector<pid_t> child_processes()
{
    std::vector<pid_t> children;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto stat = read_text_file(entry.path() / "stat");
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are read from after the last one. From "42 (a) b) S 7", skipping two characters
        // leaves "S 7": state S, parent 7.
        auto close = stat.rfind(')');
        // A process that ended after the folder was listed gives empty text and is passed over
        // here.
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        std::istringstream(stat.substr(close + 2)) >> state >> parent;
        if (parent == ::getpid())
            children.push_back(std::stoi(name));
    }
    return children;
}

// A zombie keeps its entry in /proc, so this turns false only once the process has been reaped.
inline bool process_exists(pid_t pid)
{
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

class SessionFixture : public testing::Test {
protected:
    static constexpr ConnectionId OWNER = 7;

    void TearDown() override
    {
        // The result is dropped because a test may have closed some of these sessions itself.
        for (auto const& id : m_created)
            (void)m_state->close_session(id);
        EXPECT_TRUE(run_main_loop_until([&] { return m_state->ending_child_count() == 0; }, 10s))
            << "children of closed sessions were not reaped";
        // Comes last, since the wait above still asks the registry for its count.
        m_state.reset();
    }

    std::unique_ptr<SessionRegistry> make_state()
    {
        return std::make_unique<SessionRegistry>([this](ConnectionId owner, std::string const& id, std::string_view text, std::uint64_t end_offset) {
            receive(owner, terminal_data_message(id, text, end_offset));
        });
    }

    void receive(ConnectionId owner, std::string message)
    {
        m_owners_seen.push_back(owner);
        ++m_message_count;
        // Off by default, so that a flood of output is not held twice, here and in m_output.
        if (m_keep_messages)
            m_messages.push_back(message);
        auto parsed = Json::parse(message);
        m_output[parsed["payload"]["id"].get<std::string>()] += parsed["payload"]["data"].get<std::string>();
    }

    // A failure is recorded and gives an empty id, which stays out of m_created, so TearDown does
    // not try to close it.
    std::string create(std::optional<std::string> const& shell = std::string("/bin/sh"), std::optional<std::string> const& cwd = std::nullopt)
    {
        auto id = m_state->create_session(OWNER, shell, cwd);
        EXPECT_TRUE(id) << (id ? "" : id.error().text);
        if (!id)
            return {};
        m_created.push_back(*id);
        return *id;
    }

    void write(std::string const& id, std::string const& data)
    {
        // A failed ASSERT_TRUE returns from this method only; the calling test carries on.
        auto written = m_state->write_session(id, data);
        ASSERT_TRUE(written) << written.error().text;
    }

    bool wait_for_output(std::string const& id, std::string const& needle, std::chrono::milliseconds timeout = 20s)
    {
        // Search only what arrived since the last look: floods are megabytes.
        std::size_t searched = 0;
        return run_main_loop_until(
            [&] {
                auto const& output = m_output[id];
                if (output.find(needle, searched) != std::string::npos)
                    return true;
                // The needle may arrive in two pieces, so the last needle.size() - 1 characters
                // are searched again. With 100 characters seen and a needle of 5, the next look
                // starts at 96.
                searched = output.size() >= needle.size() ? output.size() - needle.size() + 1 : 0;
                return false;
            },
            timeout);
    }

    bool wait_for_file(std::filesystem::path const& path, std::chrono::milliseconds timeout = 20s)
    {
        return run_main_loop_until([&] { return std::filesystem::exists(path); }, timeout);
    }

    TempFolder m_folder;
    std::unique_ptr<SessionRegistry> m_state = make_state();
    std::vector<std::string> m_created;
    std::map<std::string, std::string> m_output;
    std::vector<ConnectionId> m_owners_seen;
    std::vector<std::string> m_messages;
    bool m_keep_messages = false;
    std::size_t m_message_count = 0;
};
