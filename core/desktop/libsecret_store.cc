// The Gemini API key in the desktop keyring, through libsecret's Secret
// Service client.

#include "voice/api_key_setting.h"
#include "base/glib_ptr.h"

#include <libsecret/secret.h>

namespace {

// Lookup and store both pass this schema and the same "service" value, which is how one finds what
// the other saved.
SecretSchema const* key_schema()
{
    static SecretSchema const schema = {
        "dev.loomdeck.GeminiApiKey",
        SECRET_SCHEMA_NONE,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

constexpr char const* service_name = "gemini-live";

class LibsecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>> lookup() override
    {
        GError* raw_error = nullptr;
        // The attributes are a variadic list of name and value pairs, ended by the last nullptr.
        gchar* found = secret_password_lookup_sync(key_schema(), nullptr, &raw_error, "service", service_name, nullptr);
        // Checked before `found`, since a failed lookup also returns null.
        if (raw_error) {
            GErrorPtr error(raw_error);
            return Error { error->message };
        }
        // Null without an error means that no key is saved: an empty optional, not an Error.
        if (!found)
            return std::optional<std::string>();
        std::string value = found;
        // The password must go back through libsecret's own free function, so it is copied first.
        secret_password_free(found);
        return std::optional(std::move(value));
    }

    Status store(std::string const& secret) override
    {
        GError* raw_error = nullptr;
        bool stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Loomdeck Gemini API key",
            secret.c_str(), nullptr, &raw_error, "service", service_name, nullptr);
        if (raw_error) {
            GErrorPtr error(raw_error);
            return Error { error->message };
        }
        // Covers a false result that came without a GError.
        if (!stored)
            return Error { "the keyring refused the key" };
        return ok();
    }
};

}

std::unique_ptr<SecretStore> open_desktop_keyring()
{
    return std::make_unique<LibsecretStore>();
}
