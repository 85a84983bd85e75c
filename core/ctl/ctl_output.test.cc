/*
 * Checks both output functions against tables of cases. The first table parses JSON text as the
 * page's answer and compares the whole printed string, spaces and line feeds included; the second
 * compares raw text with its visible form. Each failure carries the case's behaviour text.
 */
#include "ctl/ctl_output.h"

#include <gtest/gtest.h>

namespace {

struct OutputCase {
    char const* behaviour;
    CtlVerb verb;
    char const* result; // JSON text
    char const* printed;
};

// In the first case "tâche" sets the name width to 5, so "x" gets four spaces of padding and then
// the two that separate the columns. The read cases also carry "lines", which the formatter
// ignores in favour of "text".
OutputCase const output_cases[] = {
    { "a list lines up names by characters, not bytes", CtlVerb::List,
        R"({"terminals":[{"id":"a1","name":"tâche","index":1,"active":false},{"id":"b2","name":"x","index":2,"active":true}]})",
        "   #  NAME   ID\n   1  tâche  a1\n * 2  x      b2\n" },
    { "an empty list says so", CtlVerb::List, R"({"terminals":[]})", "no terminals\n" },
    { "attention shows why a terminal waits", CtlVerb::Attention,
        R"({"terminals":[{"id":"a1","name":"claude","index":3,"reason":"asks for permission"}]})",
        "   #  NAME    ID\n   3  claude  a1  (asks for permission)\n" },
    { "spawn prints the new id alone", CtlVerb::Spawn, R"({"id":"n1","name":"t","index":1})", "n1\n" },
    { "spawn in a worktree prints its path below the id", CtlVerb::Spawn,
        R"({"id":"n1","name":"fix","index":1,"worktree":"/src/app.worktrees/fix"})", "n1\n/src/app.worktrees/fix\n" },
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

TEST(CtlOutput, ShowsControlCharactersAndKeepsEveryOtherCharacter)
{
    struct Case {
        char const* behaviour;
        // A std::string rather than a C string, because one case has a NUL in the middle.
        std::string text;
        std::string shown;
    };
    // The length 8 keeps the bytes after the NUL. Some literals are split because a hex escape
    // takes every hex digit that follows: "\x9b2" would be read as one escape.
    Case const cases[] = {
        { "plain text, lines and tabs", "a\tb\nc\n", "a\tb\nc\n" },
        { "text beyond ASCII", "café 日本 😀 ─┼─", "café 日本 😀 ─┼─" },
        { "a colour and a title", "\x1b[31mred\x1b]0;pwned\x07", "\\x1b[31mred\\x1b]0;pwned\\x07" },
        { "carriage return, backspace, NUL and DEL", std::string("a\rb\bc\0d\x7f", 8), "a\\x0db\\x08c\\x00d\\x7f" },
        { "C1 controls, CSI among them", "x\xc2\x9b" "2Jy\xc2\x85", "x\\u{9b}2Jy\\u{85}" },
        { "the character after the C1 range", "\xc2\xa0", "\xc2\xa0" },
        { "bytes that are not UTF-8", "a\xff\xfe" "b", "a\xef\xbf\xbd\xef\xbf\xbd" "b" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(with_visible_controls(test.text), test.shown) << test.behaviour;
}

}
