/*
 * Starts a real key source on temporary folders that hold no usable keyboard, and checks that the
 * user's remedy is reported exactly once. The report arrives on the source's thread, so a small
 * collector guards it with a mutex and lets the test wait for it.
 */
#include "keys/linux_key_source.h"
#include "testing/temp_folder.h"
#include "testing/case_name.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

// Collects what the key source's thread reports.
class Reports {
public:
    // The callbacks capture this, so the collector must outlive the source that holds them.
    KeySourceCallbacks callbacks()
    {
        return {
            [](KeyEvent const&) { },
            [this](std::string const& message) {
                std::lock_guard lock(m_mutex);
                m_unavailable.push_back(message);
                m_changed.notify_all();
            },
        };
    }

    bool wait_for_unavailable()
    {
        std::unique_lock lock(m_mutex);
        // The predicate also covers a report made before the wait began; the ten seconds only
        // bound a failing run.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_unavailable.empty(); });
    }

    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> unavailable()
    {
        std::lock_guard lock(m_mutex);
        return m_unavailable;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_unavailable;
};

struct FolderCase {
    char const* behaviour;
    void (*prepare)(std::filesystem::path const& folder);
    // Points the source at a subfolder that is never created, so listing the folder itself fails.
    bool use_missing_folder = false;
};

FolderCase const no_keyboard_cases[] = {
    { "an empty folder", [](std::filesystem::path const&) { } },
    { "a missing folder", [](std::filesystem::path const&) { }, true },
    { "an event node that is not a device", [](std::filesystem::path const& folder) { std::ofstream(folder / "event0") << "not a device"; } },
    { "entries that are not event nodes", [](std::filesystem::path const& folder) {
         // Neither name starts with "event", so both entries are passed over without being opened.
         std::filesystem::create_directory(folder / "by-id");
         std::ofstream(folder / "mice") << "";
     } },
};

class NoKeyboard : public testing::TestWithParam<FolderCase> { };

TEST_P(NoKeyboard, ReportsTheAccessRemedyOnceAndEnds)
{
    TempFolder temp;
    GetParam().prepare(temp.path());
    auto folder = GetParam().use_missing_folder ? temp.path() / "input" : temp.path();
    // Declared before the source and so destroyed after it: even when an assertion returns early,
    // the thread is joined while the collector still exists.
    Reports reports;
    auto source = LinuxKeySource::start(folder, reports.callbacks());
    ASSERT_TRUE(source) << source.error().text;
    ASSERT_TRUE(reports.wait_for_unavailable());
    // The thread has ended by itself; dropping the source joins it.
    source->reset();
    // Compared after the join, when no second report can arrive. The text is spelled out rather
    // than taken from the constant, so a change in wording shows up here.
    EXPECT_EQ(reports.unavailable(),
        std::vector<std::string> { "Failed to register Fn hotkey. Grant read access to the input devices in /dev/input, "
                                   "for example by adding your user to the input group, then log in again and restart "
                                   "Loomdeck." });
}

INSTANTIATE_TEST_SUITE_P(Cases, NoKeyboard, testing::ValuesIn(no_keyboard_cases),
    [](auto const& info) { return case_name(info.param.behaviour); });

}
