/*
 * Checks that take_environment_secret gives a variable's value to the first caller and removes it
 * from the process environment, so that neither getenv nor a second take finds it again.
 */
#include "base/environment.h"
#include "testing/scoped_environment.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(EnvironmentSecret, IsHandedOverOnceAndGoneFromTheEnvironment)
{
    ScopedEnvironment environment;
    environment.set("LOOMDECK_TEST_SECRET", "s3cret");
    environment.set("LOOMDECK_TEST_EMPTY", "");
    environment.unset("LOOMDECK_TEST_UNSET");

    EXPECT_EQ(take_environment_secret("LOOMDECK_TEST_SECRET"), "s3cret");
    EXPECT_EQ(std::getenv("LOOMDECK_TEST_SECRET"), nullptr);
    EXPECT_EQ(take_environment_secret("LOOMDECK_TEST_SECRET"), std::nullopt);
    // An empty variable counts as no secret, yet it is still removed, as the getenv check after it
    // shows.
    EXPECT_EQ(take_environment_secret("LOOMDECK_TEST_EMPTY"), std::nullopt);
    EXPECT_EQ(std::getenv("LOOMDECK_TEST_EMPTY"), nullptr);
    EXPECT_EQ(take_environment_secret("LOOMDECK_TEST_UNSET"), std::nullopt);
    // A name is matched whole, not as the start of a longer one.
    environment.set("LOOMDECK_TEST_SECRET_LONGER", "kept");
    EXPECT_EQ(take_environment_secret("LOOMDECK_TEST_SECRET"), std::nullopt);
    EXPECT_STREQ(std::getenv("LOOMDECK_TEST_SECRET_LONGER"), "kept");
}

}
