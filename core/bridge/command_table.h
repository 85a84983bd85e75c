#pragma once

// The one table of commands the page may call. Dispatch matches the name
// exactly, reads and checks every argument the row declares, and only then
// calls the handler. The transport knows nothing of the handlers.

#include "bridge/event_sink.h"
#include "bridge/pending_reply.h"
#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// CString: a string that reaches a C interface as a C string (a file path, a
// program or its argument, a stored secret), which therefore must not hold
// NUL: it would be cut there without a word. Object: a JSON object; Any:
// whatever JSON value the caller sent.
enum class ArgType { String, CString, U16, U64, I64, Object, Any };
enum class Presence { Required, Optional };

struct ArgSpec {
    std::string key;
    ArgType type;
    Presence presence = Presence::Required;
};

// The arguments of one call, already checked against the command's row.
class CommandArgs {
public:
    std::string const& string(std::string const& key) const;
    std::optional<std::string> optional_string(std::string const& key) const;
    std::uint16_t u16(std::string const& key) const;
    std::uint64_t u64(std::string const& key) const;
    std::optional<std::uint64_t> optional_u64(std::string const& key) const;
    std::int64_t i64(std::string const& key) const;
    // An Object or Any argument, as sent; null when an optional one is absent.
    Json const& json(std::string const& key) const;

private:
    friend class CommandTable;
    Json m_values = Json::object(); // Only keys that were present and not null.
};

struct CommandContext {
    ConnectionId connection = 0;
    EventSink* events = nullptr;
    // The page instance the connection presented when it opened ("instance"
    // on the /bridge URL); empty when it presented none.
    std::string instance;
    // Runs `work` right after the command's reply has been queued, so that
    // messages it sends follow the reply. Null where there is no reply to
    // follow (direct dispatch in tests): the work then runs at once.
    std::function<void(std::function<void()> work)> after_reply;

    void then(std::function<void()> work) const
    {
        if (after_reply)
            after_reply(std::move(work));
        else
            work();
    }
};

using CommandHandler = std::function<Result<Json>(CommandContext const&, CommandArgs const&)>;
// A handler that answers later: it takes the reply and answers it once its
// result is known.
using DeferredHandler = std::function<void(CommandContext const&, CommandArgs const&, PendingReply)>;

struct CommandSpec {
    std::string name;
    std::vector<ArgSpec> args;
    CommandHandler handler; // Either this,
    DeferredHandler deferred_handler = {}; // or this.
};

class CommandTable {
public:
    void add(CommandSpec command);
    bool contains(std::string const& name) const { return m_commands.contains(name); }

    // Checks `args` (an object, or null for none) against the row of `name`;
    // the error names the command and the first argument that failed.
    Result<CommandArgs> read_args(std::string const& name, Json const& args) const;

    // Runs one command that answers at once: unknown names and bad arguments
    // never reach a handler.
    Result<Json> dispatch(std::string const& name, Json const& args, CommandContext const& context) const;

    // Runs any command: answers `reply` now, or hands it to a deferred
    // handler (which moves it out of `reply`).
    void dispatch(std::string const& name, Json const& args, CommandContext const& context, PendingReply& reply) const;

    // Every row, by name: [{"name", "args": [{"name", "type", "optional"}]}],
    // with the types "string", "u16", "u64" and "i64". The page keeps the
    // same list, and a test compares the two.
    Json describe() const;

private:
    std::map<std::string, CommandSpec> m_commands;
};
