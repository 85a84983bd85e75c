/*
 * Decides which API key is in force and says where it comes from. Both current() and set() let a
 * key from the environment win, then use the key remembered in m_known_key, which spares repeated
 * keyring lookups. m_keyring_failure holds why the keyring could not be used; it decides whether
 * an entered key counts as Session or Keyring and supplies the text of the notice.
 */
#include "voice/api_key_setting.h"


namespace {

std::string trimmed(std::string const& text)
{
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n");
    // For "  AIza-secret \n", begin is 2 and end is 12, so 11 characters are kept.
    return text.substr(begin, end - begin + 1);
}

std::string no_keyring_notice(std::string const& reason)
{
    return "No keyring service is available (" + reason + "); the API key is kept only until Loomdeck quits.";
}

constexpr char const* environment_notice
    = "GEMINI_API_KEY is set in the environment and takes precedence over the key entered here.";

}

ApiKeySetting::ApiKeySetting(std::unique_ptr<SecretStore> keyring, Environment environment)
    : m_keyring(std::move(keyring))
    , m_environment(std::move(environment))
{
    // A null keyring needs a reason from the start, because current() and set() dereference
    // m_keyring_failure when they build the notice.
    if (!m_keyring)
        m_keyring_failure = "this build has no keyring support";
}

std::optional<std::string> ApiKeySetting::environment_key() const
{
    auto value = m_environment();
    // A variable that is set but blank counts as unset, so it cannot hide a stored key.
    if (!value || trimmed(*value).empty())
        return std::nullopt;
    return trimmed(*value);
}

ApiKeySetting::Current ApiKeySetting::current()
{
    if (auto key = environment_key())
        return { std::move(key), Source::Environment, std::nullopt };
    if (m_known_key)
        return { m_known_key, m_known_source,
            m_known_source == Source::Session ? std::optional(no_keyring_notice(*m_keyring_failure)) : std::nullopt };
    if (m_keyring) {
        auto found = m_keyring->lookup();
        if (!found) {
            // A failed lookup is not remembered as an answer: m_known_key stays empty, so the next
            // current() asks the keyring again.
            m_keyring_failure = found.error().text;
        } else if (*found && !trimmed(**found).empty()) {
            m_known_key = trimmed(**found);
            m_known_source = Source::Keyring;
            return { m_known_key, Source::Keyring, std::nullopt };
        } else {
            // The keyring answered but has no usable key: no notice is due, and nothing is cached,
            // so a key added later is found.
            return {};
        }
    }
    return { std::nullopt, Source::None, no_keyring_notice(*m_keyring_failure) };
}

Result<ApiKeySetting::Current> ApiKeySetting::set(std::string const& key)
{
    auto value = trimmed(key);
    if (value.empty())
        return Error { "The API key is empty" };
    Current stored;
    if (m_keyring) {
        if (auto done = m_keyring->store(value); !done)
            m_keyring_failure = done.error().text;
        else
            m_keyring_failure.reset();
    }
    // The key is remembered even when store() failed; that copy is what a Session key consists of.
    m_known_key = value;
    m_known_source = m_keyring_failure ? Source::Session : Source::Keyring;
    stored.key = value;
    stored.source = m_known_source;
    if (m_known_source == Source::Session)
        stored.notice = no_keyring_notice(*m_keyring_failure);
    // Only the returned value changes: the entered key is already stored and remembered, and takes
    // effect if the environment key goes away.
    if (auto from_environment = environment_key()) {
        stored.key = std::move(from_environment);
        stored.source = Source::Environment;
        stored.notice = environment_notice;
    }
    return stored;
}

char const* source_name(ApiKeySetting::Source source)
{
    // Without a default case, compilers that check enum switches can report a newly added source.
    switch (source) {
    case ApiKeySetting::Source::Environment:
        return "environment";
    case ApiKeySetting::Source::Keyring:
        return "keyring";
    case ApiKeySetting::Source::Session:
        return "session";
    case ApiKeySetting::Source::None:
        break;
    }
    return "none";
}

// The desktop executable links a libsecret keyring that replaces this
// definition; the core library alone (its unit tests, the benchmarks) has
// none and so no libsecret dependency.
__attribute__((weak)) std::unique_ptr<SecretStore> open_desktop_keyring()
{
    return nullptr;
}
