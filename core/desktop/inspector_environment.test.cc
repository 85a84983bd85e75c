/*
 * Sets variables on both sides of the prefix match and checks which survive the removal. One
 * removed name is made up, to show that the match goes by prefix and not by a list; one kept name
 * holds the prefix, but not at its start.
 */
#include "desktop/inspector_environment.h"
#include "testing/scoped_environment.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(InspectorEnvironment, RemovesEveryInspectorVariableAndNothingElse)
{
    ScopedEnvironment environment;
    environment.set("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222");
    environment.set("WEBKIT_INSPECTOR_HTTP_SERVER", "0.0.0.0:9223");
    environment.set("WEBKIT_INSPECTOR_SOMETHING_NEW", "1");
    environment.set("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    environment.set("NOT_WEBKIT_INSPECTOR_SERVER", "kept");

    remove_inspector_variables();

    for (char const* removed : { "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SOMETHING_NEW" })
        EXPECT_EQ(std::getenv(removed), nullptr) << removed;
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
    EXPECT_STREQ(std::getenv("NOT_WEBKIT_INSPECTOR_SERVER"), "kept");
}

}
