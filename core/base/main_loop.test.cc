#include "base/main_loop.h"

#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

TEST(PostToMainLoop, RunsOnTheMainLoopEvenWhenNoThreadIsIteratingIt)
{
    // Between iterations nobody holds the main context; a task posted then
    // must still wait for the main thread instead of running on the poster.
    std::optional<std::thread::id> ran_on;
    std::thread poster([&] { post_to_main_loop([&] { ran_on = std::this_thread::get_id(); }); });
    poster.join();
    EXPECT_FALSE(ran_on.has_value());
    ASSERT_TRUE(run_main_loop_until([&] { return ran_on.has_value(); }, 5s));
    EXPECT_EQ(*ran_on, std::this_thread::get_id());
}
