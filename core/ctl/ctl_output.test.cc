#include "ctl/ctl_output.h"

#include <gtest/gtest.h>

namespace {

struct OutputCase {
    char const* behaviour;
    CtlVerb verb;
    char const* result; // JSON text
    char const* printed;
};

OutputCase const output_cases[] = {
    { "a list lines up names by characters, not bytes", CtlVerb::List,
        R"({"terminals":[{"id":"a1","name":"tâche","index":1,"active":false},{"id":"b2","name":"x","index":2,"active":true}]})",
        "   #  NAME   ID\n   1  tâche  a1\n * 2  x      b2\n" },
    { "an empty list says so", CtlVerb::List, R"({"terminals":[]})", "no terminals\n" },
    { "attention shows why a terminal waits", CtlVerb::Attention,
        R"({"terminals":[{"id":"a1","name":"claude","index":3,"reason":"asks for permission"}]})",
        "   #  NAME    ID\n   3  claude  a1  (asks for permission)\n" },
    { "spawn prints the new id alone", CtlVerb::Spawn, R"({"id":"n1","name":"t","index":1})", "n1\n" },
    { "read prints the lines", CtlVerb::Read, R"({"lines":["a","b"],"text":"a\nb"})", "a\nb\n" },
    { "read of a silent terminal prints nothing", CtlVerb::Read, R"({"lines":[],"text":""})", "" },
    { "a wait that found prints the line", CtlVerb::Wait, R"({"found":true,"line":"ok 5"})", "ok 5\n" },
    { "a wait that timed out prints nothing", CtlVerb::Wait, R"({"found":false})", "" },
    { "verbs that only act print nothing", CtlVerb::Run, R"({"ran":"a1"})", "" },
};

TEST(CtlOutput, PrintsAnswersForPeople)
{
    for (auto const& test : output_cases)
        EXPECT_EQ(format_ctl_result(test.verb, Json::parse(test.result)), test.printed) << test.behaviour;
}

}
