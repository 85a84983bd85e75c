/*
 * Reads JSON text in two ways and picks single members out of the result. parse_record_fields
 * streams the text through a handler that tracks nesting depth and stores only wanted members of
 * the outermost object, while parse_document builds the whole value and turns a parser exception
 * into an Error. The field readers then answer null or 0 for a missing or mistyped member.
 */
#include "agents/record_fields.h"

#include "base/utf8_text.h"

#include <limits>

namespace {

// Follows the parse event by event, keeping the wanted members of the
// outermost object and dropping everything else as soon as it is read.
class TopLevelFields {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit TopLevelFields(std::initializer_list<std::string_view> keys)
        : m_keys(keys)
    {
    }

    bool null() { return keep(nullptr); }
    bool boolean(bool value) { return keep(value); }
    bool number_integer(number_integer_t value) { return keep(value); }
    bool number_unsigned(number_unsigned_t value) { return keep(value); }
    bool number_float(number_float_t value, string_t const&) { return keep(value); }
    bool string(string_t& value) { return keep(value); }
    bool binary(binary_t&) { return keep(Json::object()); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& key)
    {
        // Depth 1 is the inside of the outermost object. An unwanted key clears m_current, so its
        // value is dropped; deeper keys leave it alone.
        if (m_depth == 1)
            m_current = is_wanted(key) ? std::optional<std::string>(key) : std::nullopt;
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&)
    {
        // Returning false stops the parser and makes sax_parse report failure.
        m_failed = true;
        return false;
    }

    std::optional<Json> take() &&
    {
        if (m_failed)
            return std::nullopt;
        return std::move(m_fields);
    }

private:
    bool is_wanted(std::string_view key) const
    {
        for (auto wanted : m_keys) {
            if (key == wanted)
                return true;
        }
        return false;
    }
    // Builds a value only for a wanted member: most values are not.
    template<typename T>
    bool keep(T const& value)
    {
        // Later duplicates win, as they would in a full parse.
        if (m_depth == 1 && m_current)
            m_fields[*m_current] = value;
        return true;
    }
    bool open()
    {
        // Must run before the depth grows, while the depth is still that of the enclosing object.
        // For `{"a":[1]}` this stores "a" as an empty object at depth 1; the 1 then arrives at
        // depth 2 and is dropped.
        keep(Json::object());
        ++m_depth;
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    // Does not own the keys: the caller's list must outlive this object.
    std::initializer_list<std::string_view> m_keys;
    Json m_fields = Json::object();
    // The wanted key whose value comes next. It stays empty in an outermost array, which has no
    // keys, so nothing is stored from one.
    std::optional<std::string> m_current;
    int m_depth = 0;
    bool m_failed = false;
};

}

std::optional<Json> parse_record_fields(std::string_view text, std::initializer_list<std::string_view> keys)
{
    TopLevelFields fields(keys);
    if (!Json::sax_parse(text.begin(), text.end(), &fields))
        return std::nullopt;
    return std::move(fields).take();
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
    // Points into `record`, so it is valid only while that value lives unchanged.
    return &found->get_ref<std::string const&>();
}

std::int64_t integer_field_or_zero(Json const& record, char const* key)
{
    if (!record.is_object())
        return 0;
    auto found = record.find(key);
    if (found == record.end())
        return 0;
    // Tested first because is_number_integer is also true for unsigned values.
    // 9223372036854775808, one above the signed maximum, gives 0 instead of wrapping to a negative
    // number.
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
    // Shortens only the view: "/work/app//" becomes "/work/app" within the caller's text.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}
