/*
 * Checks the order of precedence, the caching and the notices of ApiKeySetting against an
 * in-memory keyring. The fixture owns the keyring entry and the environment value, and make()
 * builds a setting that refers to both, so a second setting made in the same test sees what the
 * first one stored, as after a restart.
 */
#include "voice/api_key_setting.h"

#include <gtest/gtest.h>

namespace {

struct FakeKeyring final : SecretStore {
    // Points at the fixture's value and is not owned, so the entry outlives this fake. It must be
    // set before lookup() or store() runs without a failure.
    std::optional<std::string>* entry;
    // When set, both lookup() and store() fail with this text, like a service that cannot be
    // reached.
    std::optional<std::string> failure;
    int lookups = 0;

    Result<std::optional<std::string>> lookup() override
    {
        ++lookups;
        if (failure)
            return Error { *failure };
        return *entry;
    }
    Status store(std::string const& secret) override
    {
        if (failure)
            return Error { *failure };
        *entry = secret;
        return ok();
    }
};

struct ApiKeySettingTest : testing::Test {
    std::optional<std::string> keyring_entry;
    std::optional<std::string> environment;
    FakeKeyring* keyring = nullptr;

    ApiKeySetting make(std::optional<std::string> failure = std::nullopt)
    {
        auto store = std::make_unique<FakeKeyring>();
        store->entry = &keyring_entry;
        store->failure = std::move(failure);
        // The setting takes ownership of the fake; this pointer serves to inspect it, refers to
        // the latest make() and is valid only while that setting lives.
        keyring = store.get();
        // The lambda reads the fixture's member at each call, so a test may change the environment
        // after make().
        return ApiKeySetting(std::move(store), [this] { return environment; });
    }
};

TEST_F(ApiKeySettingTest, EnteredKeyGoesToTheKeyringAndIsFoundAgain)
{
    auto setting = make();
    EXPECT_EQ(setting.current().source, ApiKeySetting::Source::None);
    auto stored = setting.set("  AIza-secret \n");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->source, ApiKeySetting::Source::Keyring);
    EXPECT_EQ(stored->notice, std::nullopt);
    EXPECT_EQ(keyring_entry, "AIza-secret");

    // A new setting has nothing remembered, so its key can come only from the shared entry.
    auto later = make();
    auto current = later.current();
    EXPECT_EQ(current.key, "AIza-secret");
    EXPECT_EQ(current.source, ApiKeySetting::Source::Keyring);
    later.current();
    // Two current() calls cost one lookup, because the second is answered from the remembered key.
    EXPECT_EQ(keyring->lookups, 1);
}

TEST_F(ApiKeySettingTest, EnvironmentTakesPrecedence)
{
    keyring_entry = "from-keyring";
    environment = "from-environment";
    auto setting = make();
    auto current = setting.current();
    EXPECT_EQ(current.key, "from-environment");
    EXPECT_EQ(current.source, ApiKeySetting::Source::Environment);
    auto stored = setting.set("typed");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->source, ApiKeySetting::Source::Environment);
    EXPECT_EQ(stored->notice, "GEMINI_API_KEY is set in the environment and takes precedence over the key entered here.");
    // The typed key reaches the keyring even though the environment key is the one reported.
    EXPECT_EQ(keyring_entry, "typed");
}

TEST_F(ApiKeySettingTest, WithoutKeyringServiceTheKeyLivesInTheProcessOnly)
{
    auto setting = make("The name org.freedesktop.secrets was not provided by any .service files");
    auto before = setting.current();
    EXPECT_EQ(before.key, std::nullopt);
    EXPECT_EQ(before.notice, "No keyring service is available (The name org.freedesktop.secrets was not provided by any "
                             ".service files); the API key is kept only until Loomdeck quits.");
    auto stored = setting.set("typed");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->source, ApiKeySetting::Source::Session);
    auto after = setting.current();
    EXPECT_EQ(after.key, "typed");
    EXPECT_EQ(after.source, ApiKeySetting::Source::Session);
    // Lookup and store fail with the same text here, so the notice reads the same before and after
    // a key is entered.
    EXPECT_EQ(after.notice, before.notice);
    EXPECT_EQ(keyring_entry, std::nullopt);
}

TEST_F(ApiKeySettingTest, BlankKeyIsRefused)
{
    auto setting = make();
    auto stored = setting.set(" \t");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().text, "The API key is empty");
}

}
