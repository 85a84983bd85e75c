#include "record_fields.h"

#include "agents/utf8_text.h"

#include <limits>

Json parse_record(std::string_view text)
{
    return Json::parse(text.begin(), text.end(), nullptr, /* allow_exceptions */ false);
}

Result<Json> parse_document(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (Json::exception const& error) {
        return Error { escape_invalid_utf8(error.what()) };
    }
}

std::string const* string_field(Json const& record, char const* key)
{
    if (!record.is_object())
        return nullptr;
    auto found = record.find(key);
    if (found == record.end() || !found->is_string())
        return nullptr;
    return &found->get_ref<std::string const&>();
}

std::int64_t integer_field_or_zero(Json const& record, char const* key)
{
    if (!record.is_object())
        return 0;
    auto found = record.find(key);
    if (found == record.end())
        return 0;
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return 0;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return 0;
}

std::string_view without_trailing_slashes(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}
