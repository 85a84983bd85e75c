#pragma once

// The Gemini API key of the voice controls. The key lives in the desktop
// keyring; GEMINI_API_KEY in the environment wins over it. Without a keyring
// service a key the user enters is kept in this process only, and the user is
// told so. The key is never logged nor written anywhere else.

#include "base/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The desktop keyring (Secret Service). Errors mean the service could not be
// used; a missing entry is not an error.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual Result<std::optional<std::string>> lookup() = 0;
    virtual Status store(std::string const& secret) = 0;
};

// The keyring of the desktop session, or null where this build has none.
std::unique_ptr<SecretStore> open_desktop_keyring();

class ApiKeySetting {
public:
    enum class Source { None, Environment, Keyring, Session };

    struct Current {
        std::optional<std::string> key;
        Source source = Source::None;
        // Something the user should know about where the key is kept.
        std::optional<std::string> notice;
    };

    using Environment = std::function<std::optional<std::string>()>;

    ApiKeySetting(std::unique_ptr<SecretStore> keyring, Environment environment);

    Current current();
    Result<Current> set(std::string const& key);

private:
    std::optional<std::string> environment_key() const;

    std::unique_ptr<SecretStore> m_keyring;
    Environment m_environment;
    // A key entered while no keyring could take it, or the keyring's value
    // once read (each lookup may cost a round trip to the keyring service).
    std::optional<std::string> m_known_key;
    Source m_known_source = Source::None;
    std::optional<std::string> m_keyring_failure;
};

char const* source_name(ApiKeySetting::Source source);
