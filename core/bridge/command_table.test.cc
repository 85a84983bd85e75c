/*
 * Drives a command table with JSON arguments and checks what comes back: a result, an error text,
 * a deferred reply or a description of the commands. make_table builds a fixed set of commands
 * whose handlers count their runs through one shared pointer, and the dispatch cases use that
 * count to tell a refusal by the argument checks from an error returned by the handler itself. The
 * deferred tests follow a PendingReply as it moves from the caller into a handler and show that it
 * is answered once.
 */
#include "bridge/command_table.h"

#include <gtest/gtest.h>

namespace {

// A table with one command of every argument kind; the handler echoes what
// it was given, so a test sees exactly what reached it.
CommandTable make_table(int* calls)
{
    CommandTable table;
    // Each handler copies the pointer, not the count, so the caller's int has to outlive the table
    // wherever a command is dispatched. Keys that are absent are left out of the echoed object,
    // and a key the handler never asks for, such as "extra" in the cases below, does not show up
    // in it.
    auto echo = [calls](CommandContext const&, CommandArgs const& args) -> Result<Json> {
        ++*calls;
        Json seen = Json::object();
        for (auto const& key : { "id", "data", "maybe" })
            if (auto value = args.optional_string(key))
                seen[key] = *value;
        return seen;
    };
    table.add({ "write_session", { { "id", ArgType::String }, { "data", ArgType::String } }, echo });
    table.add({ "resize_session", { { "id", ArgType::String }, { "cols", ArgType::U16 }, { "rows", ArgType::U16 } },
        [calls](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            ++*calls;
            return Json { { "cols", args.u16("cols") }, { "rows", args.u16("rows") } };
        } });
    // The handler answers with the string "none" rather than a number when the limit is absent, so
    // an absent limit can't be mistaken for a limit of 0.
    table.add({ "read_file_text", { { "path", ArgType::String }, { "maxBytes", ArgType::U64, Presence::Optional } },
        [calls](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            ++*calls;
            auto limit = args.optional_u64("maxBytes");
            return limit ? Json(*limit) : Json("none");
        } });
    table.add({ "after", { { "minTsMs", ArgType::I64 } },
        [calls](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            ++*calls;
            return Json(args.i64("minTsMs"));
        } });
    // Both arguments are CString, which refuses a NUL character, while write_session above takes
    // plain String and lets one through as data.
    table.add({ "create_session", { { "shell", ArgType::CString, Presence::Optional }, { "cwd", ArgType::CString, Presence::Optional } },
        [calls](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            ++*calls;
            return Json { { "shell", args.optional_string("shell").value_or("none") }, { "cwd", args.optional_string("cwd").value_or("none") } };
        } });
    // Neither optional argument is tested for presence here: the cases expect args.json to give
    // null for one that was not sent.
    table.add({ "relay", { { "verb", ArgType::String }, { "args", ArgType::Object, Presence::Optional }, { "value", ArgType::Any, Presence::Optional } },
        [calls](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            ++*calls;
            return Json { { "args", args.json("args") }, { "value", args.json("value") } };
        } });
    // Takes no arguments, so an error from this command can only come from the handler, after the
    // count has gone up.
    table.add({ "failing", {}, [calls](CommandContext const&, CommandArgs const&) -> Result<Json> {
                   ++*calls;
                   return Error { "session not found" };
               } });
    return table;
}

// One row of the table below. Exactly one of `result` and `error` is set, and the test picks its
// branch by `error` alone, so a row with both would have its result ignored.
struct DispatchCase {
    char const* behaviour;
    char const* command;
    char const* args; // JSON text
    char const* result; // JSON text of the result, or null when an error is expected
    char const* error;
};

DispatchCase const dispatch_cases[] = {
    { "cols 80 and rows 24 reach the handler", "resize_session", R"({"id":"a","cols":80,"rows":24})", R"({"cols":80,"rows":24})", nullptr },
    { "cols 0 reaches the handler", "resize_session", R"({"id":"a","cols":0,"rows":0})", R"({"cols":0,"rows":0})", nullptr },
    { "cols 65535 is the largest u16", "resize_session", R"({"id":"a","cols":65535,"rows":1})", R"({"cols":65535,"rows":1})", nullptr },
    { "cols 70000 is out of range", "resize_session", R"({"id":"a","cols":70000,"rows":24})", nullptr,
        "invalid args for command resize_session: cols must be an integer from 0 to 65535" },
    { "cols -1 is negative", "resize_session", R"({"id":"a","cols":-1,"rows":24})", nullptr,
        "invalid args for command resize_session: cols must be an integer from 0 to 65535" },
    { "cols 80.5 has a fraction", "resize_session", R"({"id":"a","cols":80.5,"rows":24})", nullptr,
        "invalid args for command resize_session: cols must be an integer from 0 to 65535" },
    { "cols 80.0 is a number with a fraction part", "resize_session", R"({"id":"a","cols":80.0,"rows":24})", nullptr,
        "invalid args for command resize_session: cols must be an integer from 0 to 65535" },
    { "the first failing argument is named", "resize_session", R"({"cols":"80"})", nullptr,
        "invalid args for command resize_session: missing required key id" },
    { "write_session without id is rejected", "write_session", R"({"data":"ls\r"})", nullptr,
        "invalid args for command write_session: missing required key id" },
    { "a NUL in a path is refused", "create_session", R"({"cwd":"/tmp\u0000/etc"})", nullptr,
        "invalid args for command create_session: cwd must be a string without NUL characters" },
    { "a NUL in a shell is refused", "create_session", R"({"shell":"/bin/sh\u0000-x"})", nullptr,
        "invalid args for command create_session: shell must be a string without NUL characters" },
    { "a NUL in terminal input is data", "write_session", R"({"id":"a","data":"\u0000"})", R"({"id":"a","data":"\u0000"})", nullptr },
    { "a number is not a string", "write_session", R"({"id":"a","data":5})", nullptr,
        "invalid args for command write_session: data must be a string" },
    { "unused keys are ignored", "write_session", R"({"id":"a","data":"x","extra":[1]})", R"({"id":"a","data":"x"})", nullptr },
    { "maxBytes absent means none", "read_file_text", R"({"path":"/x"})", R"("none")", nullptr },
    { "maxBytes null means none", "read_file_text", R"({"path":"/x","maxBytes":null})", R"("none")", nullptr },
    { "maxBytes takes the whole u64 range", "read_file_text", R"({"path":"/x","maxBytes":18446744073709551615})", "18446744073709551615", nullptr },
    { "a negative maxBytes is rejected", "read_file_text", R"({"path":"/x","maxBytes":-5})", nullptr,
        "invalid args for command read_file_text: maxBytes must be an integer from 0 to 18446744073709551615" },
    { "i64 accepts negative values", "after", R"({"minTsMs":-1700000000000})", "-1700000000000", nullptr },
    { "i64 refuses values past its range", "after", R"({"minTsMs":9223372036854775808})", nullptr,
        "invalid args for command after: minTsMs must be an integer from -9223372036854775808 to 9223372036854775807" },
    { "no args at all is like every optional null", "create_session", "null", R"({"shell":"none","cwd":"none"})", nullptr },
    { "an empty object is the same", "create_session", "{}", R"({"shell":"none","cwd":"none"})", nullptr },
    { "args that are not an object are rejected", "create_session", "[1]", nullptr,
        "invalid args for command create_session: args must be an object" },
    { "a name differing in case is unknown", "Create_Session", "{}", nullptr, "unknown command: Create_Session" },
    { "a handler's error text passes unchanged", "failing", "{}", nullptr, "session not found" },
    { "an object argument passes as sent", "relay", R"({"verb":"x","args":{"a":[1,{"b":null}]}})", R"({"args":{"a":[1,{"b":null}]},"value":null})", nullptr },
    { "an object argument refuses an array", "relay", R"({"verb":"x","args":[1]})", nullptr,
        "invalid args for command relay: args must be an object" },
    { "an any argument takes a string, a number or an array", "relay", R"({"verb":"x","value":[1,"two"]})", R"({"args":null,"value":[1,"two"]})", nullptr },
};

class DispatchTest : public testing::TestWithParam<DispatchCase> { };

TEST_P(DispatchTest, ChecksArgumentsBeforeTheHandler)
{
    auto const& test_case = GetParam();
    int calls = 0;
    auto table = make_table(&calls);
    auto result = table.dispatch(test_case.command, Json::parse(test_case.args), CommandContext {});
    if (test_case.error) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, test_case.error);
        // "failing" is the one command here whose error comes from its handler, so its count must
        // be 1. Every other error must arise before the handler runs, which leaves the count at 0.
        bool reached_handler = std::string(test_case.command) == "failing";
        EXPECT_EQ(calls, reached_handler ? 1 : 0);
    } else {
        ASSERT_TRUE(result.has_value()) << result.error().text;
        // Parsing and dumping the expected text gives both sides the same spacing. Comparing text
        // instead of values also tells 80 from 80.0, which compare equal as JSON numbers.
        EXPECT_EQ(result->dump(), Json::parse(test_case.result).dump());
        EXPECT_EQ(calls, 1);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// two behaviours must not differ in punctuation alone. "cols -1 is negative" becomes
// "cols__1_is_negative".
INSTANTIATE_TEST_SUITE_P(Cases, DispatchTest, testing::ValuesIn(dispatch_cases),
    [](auto const& info) {
        std::string name = info.param.behaviour;
        for (auto& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// A deferred handler keeps the reply; the caller hears nothing until it answers.
TEST(DeferredDispatch, AnswersWhenTheHandlerDoes)
{
    CommandTable table;
    // Declared before `sent`, so it is destroyed after it. The reply kept here must be answered
    // before the test ends, or dropping it would call the recorder when the vector is already
    // gone.
    std::optional<PendingReply> kept;
    table.add({ "later", { { "x", ArgType::String } }, nullptr,
        [&kept](CommandContext const&, CommandArgs const&, PendingReply reply) { kept.emplace(std::move(reply)); } });
    std::vector<std::string> sent;
    auto record = [&sent](Result<Json> result) { sent.push_back(result ? result->dump() : "error: " + result.error().text); };

    // The argument check fails, so the table answers this reply itself and the deferred handler
    // never gets to store it.
    PendingReply bad_args(record);
    table.dispatch("later", Json::object(), CommandContext {}, bad_args);
    EXPECT_EQ(sent, std::vector<std::string> { "error: invalid args for command later: missing required key x" });
    EXPECT_FALSE(kept.has_value());

    PendingReply reply(record);
    table.dispatch("later", Json { { "x", "y" } }, CommandContext {}, reply);
    // The handler moved the reply into `kept`, which leaves this one empty. It will therefore send
    // nothing when it goes out of scope.
    EXPECT_FALSE(reply.is_owed());
    ASSERT_TRUE(kept.has_value());
    // Still only the error from the first dispatch: taking the reply over sends nothing by itself.
    EXPECT_EQ(sent.size(), 1u);
    kept->answer(Json { { "done", true } });
    // The first answer empties the stored function before calling it, so this second one is
    // dropped. The count ends at 2: one error for bad_args and one real answer.
    kept->answer(Json("twice"));
    EXPECT_EQ(sent.back(), R"({"done":true})");
    EXPECT_EQ(sent.size(), 2u);
}

TEST(DeferredDispatch, AReplyDroppedUnansweredAnswersWithAnError)
{
    std::vector<std::string> sent;
    {
        // At the closing brace `moved` is destroyed first and sends the error. `reply` was emptied
        // by the move and stays silent, so exactly one entry is recorded.
        PendingReply reply([&sent](Result<Json> result) { sent.push_back(result ? result->dump() : result.error().text); });
        PendingReply moved = std::move(reply);
    }
    EXPECT_EQ(sent, std::vector<std::string> { "the command ended without an answer" });
}

TEST(DeferredDispatch, ImmediateHandlersAnswerThroughTheReplyToo)
{
    int calls = 0;
    auto table = make_table(&calls);
    std::string sent;
    PendingReply reply([&sent](Result<Json> result) { sent = result ? result->dump() : result.error().text; });
    // The overload that takes a reply also serves handlers that return their result: the table
    // passes the returned error to the reply, which then owes nothing.
    table.dispatch("failing", Json::object(), CommandContext {}, reply);
    EXPECT_EQ(sent, "session not found");
    EXPECT_FALSE(reply.is_owed());
}

TEST(CommandTable, DescribesEveryRowByNameWithItsArguments)
{
    int calls = 0;
    auto described = make_table(&calls).describe();
    ASSERT_TRUE(described.is_array());
    std::vector<std::string> names;
    for (auto const& row : described)
        names.push_back(row.at("name").get<std::string>());
    // The expected order is alphabetical, not the order of the add calls, where write_session came
    // first.
    EXPECT_EQ(names, (std::vector<std::string> { "after", "create_session", "failing", "read_file_text", "relay", "resize_session", "write_session" }));
    // Gives the arguments of one command as text. An unknown name yields an empty string, which
    // matches no expected text, so a missing row shows up as a failed comparison.
    auto row = [&](std::string const& name) {
        for (auto const& candidate : described)
            if (candidate.at("name") == name)
                return candidate.at("args").dump();
        return std::string();
    };
    // Arguments stay in the order they were declared, since that is also the order they are
    // checked in. The text comparison fixes the key order too: name, type, optional.
    EXPECT_EQ(row("read_file_text"), R"([{"name":"path","type":"string","optional":false},{"name":"maxBytes","type":"u64","optional":true}])");
    EXPECT_EQ(row("resize_session"), R"([{"name":"id","type":"string","optional":false},{"name":"cols","type":"u16","optional":false},{"name":"rows","type":"u16","optional":false}])");
    EXPECT_EQ(row("after"), R"([{"name":"minTsMs","type":"i64","optional":false}])");
    EXPECT_EQ(row("failing"), "[]");
    EXPECT_EQ(row("relay"), R"([{"name":"verb","type":"string","optional":false},{"name":"args","type":"object","optional":true},{"name":"value","type":"any","optional":true}])");
    EXPECT_EQ(calls, 0) << "describing runs no handler";
}

}
