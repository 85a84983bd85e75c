/*
 * Finds a command by name, checks its JSON arguments against the row added for it and runs its
 * handler, turning an unknown name or a bad argument into an error text. Both dispatch overloads
 * go through read_args, which copies accepted values into a CommandArgs. The getters of
 * CommandArgs do not check types again: they rely on fits() having accepted the value for the
 * declared type, so a handler must read each key with the getter that matches its row. One
 * overload returns the result; the other answers a PendingReply or hands it to a deferred handler.
 */
#include "bridge/command_table.h"

#include <limits>

namespace {

// Completes the sentence "<key> must be ..." in read_args, so each text has to read on from there.
char const* type_name(ArgType type)
{
    switch (type) {
    case ArgType::String: return "a string";
    case ArgType::CString: return "a string without NUL characters";
    case ArgType::U16: return "an integer from 0 to 65535";
    case ArgType::U64: return "an integer from 0 to 18446744073709551615";
    case ArgType::I64: return "an integer from -9223372036854775808 to 9223372036854775807";
    case ArgType::Object: return "an object";
    case ArgType::Any: return "a JSON value";
    }
    return "a value";
}

// The short names the protocol description uses.
char const* wire_type_name(ArgType type)
{
    switch (type) {
    // A string without NUL is still a string on the wire.
    case ArgType::String:
    case ArgType::CString: return "string";
    case ArgType::U16: return "u16";
    case ArgType::U64: return "u64";
    case ArgType::I64: return "i64";
    case ArgType::Object: return "object";
    case ArgType::Any: return "any";
    }
    return "unknown";
}

bool is_non_negative_integer(Json const& value)
{
    // The unsigned test comes first because 9223372036854775808 read as int64 would turn negative
    // and be refused.
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

bool fits(ArgType type, Json const& value)
{
    switch (type) {
    case ArgType::String:
        return value.is_string();
    case ArgType::CString:
        return value.is_string() && value.get_ref<std::string const&>().find('\0') == std::string::npos;
    // The parser stores non-negative integers as unsigned, but values built
    // in code may be signed; both count when they are not negative.
    case ArgType::U16:
        // The kind is checked before the value is read, since get() throws on a string. 70000
        // passes the first test and fails the second; 5.0 is stored as a float and fails the
        // first.
        return is_non_negative_integer(value) && value.get<std::uint64_t>() <= std::numeric_limits<std::uint16_t>::max();
    case ArgType::U64:
        return is_non_negative_integer(value);
    case ArgType::I64:
        // The parser stores non-negative integers as unsigned; those above
        // INT64_MAX do not fit.
        if (value.is_number_unsigned())
            return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return value.is_number_integer();
    case ArgType::Object:
        return value.is_object();
    case ArgType::Any:
        return true;
    }
    return false;
}

}

std::string const& CommandArgs::string(std::string const& key) const
{
    // The reference points into this object and lasts only as long as it does. at() throws for a
    // key that was left out, so this suits required arguments.
    return m_values.at(key).get_ref<std::string const&>();
}

std::optional<std::string> CommandArgs::optional_string(std::string const& key) const
{
    // An argument sent as null counts as absent too, because read_args does not store it.
    if (!m_values.contains(key))
        return std::nullopt;
    return m_values.at(key).get<std::string>();
}

std::uint16_t CommandArgs::u16(std::string const& key) const
{
    // The cast loses nothing for a key declared U16, as fits() has already held it to 65535.
    return static_cast<std::uint16_t>(m_values.at(key).get<std::uint64_t>());
}

std::uint64_t CommandArgs::u64(std::string const& key) const
{
    return m_values.at(key).get<std::uint64_t>();
}

std::optional<std::uint64_t> CommandArgs::optional_u64(std::string const& key) const
{
    if (!m_values.contains(key))
        return std::nullopt;
    return m_values.at(key).get<std::uint64_t>();
}

std::int64_t CommandArgs::i64(std::string const& key) const
{
    return m_values.at(key).get<std::int64_t>();
}

Json const& CommandArgs::json(std::string const& key) const
{
    // Static, because a reference is returned and must outlive the call.
    static Json const absent;
    auto found = m_values.find(key);
    return found == m_values.end() ? absent : *found;
}

void CommandTable::add(CommandSpec command)
{
    // Copied first, as the spec is moved into the map along with its own name. Adding a name again
    // replaces the earlier row.
    auto name = command.name;
    m_commands.insert_or_assign(std::move(name), std::move(command));
}

Result<CommandArgs> CommandTable::read_args(std::string const& name, Json const& args) const
{
    auto found = m_commands.find(name);
    if (found == m_commands.end())
        return Error { "unknown command: " + name };
    if (!args.is_null() && !args.is_object())
        return Error { "invalid args for command " + name + ": args must be an object" };

    CommandArgs result;
    // Goes by the row and not by what was sent: the first failure in declared order is reported,
    // and keys the row does not declare are ignored.
    for (auto const& arg_spec : found->second.args) {
        auto const* value = args.is_object() && args.contains(arg_spec.key) ? &args.at(arg_spec.key) : nullptr;
        // Null is treated like a missing key, so a required argument sent as null gives "missing
        // required key".
        if (!value || value->is_null()) {
            if (arg_spec.presence == Presence::Optional)
                continue;
            return Error { "invalid args for command " + name + ": missing required key " + arg_spec.key };
        }
        if (!fits(arg_spec.type, *value))
            return Error { "invalid args for command " + name + ": " + arg_spec.key + " must be " + type_name(arg_spec.type) };
        result.m_values[arg_spec.key] = *value;
    }
    return result;
}

Result<Json> CommandTable::dispatch(std::string const& name, Json const& args, CommandContext const& context) const
{
    auto checked = read_args(name, args);
    if (!checked)
        return checked.release_error();
    // Cannot throw for a missing name, since read_args has just found it.
    auto const& command = m_commands.at(name);
    if (!command.handler)
        return Error { "command " + name + " answers later and needs a reply to answer" };
    return command.handler(context, *checked);
}

void CommandTable::dispatch(std::string const& name, Json const& args, CommandContext const& context,
    PendingReply& reply) const
{
    auto checked = read_args(name, args);
    if (!checked)
        return reply.answer(checked.release_error());
    auto const& command = m_commands.at(name);
    // A deferred handler wins if both are set. `checked` ends with this call, so a handler that
    // answers later has to copy the arguments it still needs.
    if (command.deferred_handler)
        return command.deferred_handler(context, *checked, std::move(reply));
    // If the handler throws, `reply` has not been moved away, and answer_command can still answer
    // it with the error.
    reply.answer(command.handler(context, *checked));
}

Json CommandTable::describe() const
{
    Json commands = Json::array();
    for (auto const& [name, command] : m_commands) {
        Json args = Json::array();
        // A braced list of pairs that start with a string becomes a JSON object, so each argument
        // is one object with three keys.
        for (auto const& arg : command.args)
            args.push_back({ { "name", arg.key }, { "type", wire_type_name(arg.type) }, { "optional", arg.presence == Presence::Optional } });
        commands.push_back({ { "name", name }, { "args", std::move(args) } });
    }
    return commands;
}
