/*
 * Checks the help against the verb table and the completion script by running it. complete_in_bash
 * writes the script to a temporary file with a made-up command line after it, lets bash call the
 * function and returns what it offers. The cases compare that output exactly, order included, so a
 * new option of spawn or a new verb with a matching prefix changes the expected text. The tests
 * need bash on the path.
 */
#include "ctl/ctl_help.h"
#include "ctl/ctl_verbs.h"
#include "testing/temp_folder.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(CtlHelp, ListsEveryVerbWithAnExample)
{
    auto help = ctl_help_text();
    for (auto const& verb : ctl_verbs()) {
        // The line break and two spaces tie the name to the start of a usage line, so a mention in
        // the running text does not count.
        EXPECT_NE(help.find("\n  " + std::string(verb.name)), std::string::npos) << verb.name;
        EXPECT_NE(help.find("      " + std::string(verb.example) + "\n"), std::string::npos) << verb.name;
    }
}

// Runs the completion function in a real bash for the words typed so far
// (the last one being completed) and gives the candidates, one per line.
std::string complete_in_bash(std::string const& script, std::string const& words)
{
    TempFolder folder;
    auto path = folder.path() / "completion.bash";
    // The words are pasted in as bash source, so a final '' stands for an empty word under the
    // cursor: "tessaloom ctl spawn --base ''" has five words and COMP_CWORD 4. The unnamed stream
    // closes at the end of this statement, which puts the file on disk before bash reads it.
    std::ofstream(path) << script << "COMP_WORDS=(" << words << ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                        << "_tessaloom_ctl\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // Error messages of bash join the output, so a syntax error in the script fails the
    // comparison.
    std::string command = "bash --norc --noprofile '" + path.string() + "' 2>&1";
    std::string output;
    // If bash cannot be started the result is empty, which differs from the single line break
    // printf gives when there are no candidates.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (auto n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return output;
}

struct CompletionCase {
    char const* words;
    char const* candidates;
};

CompletionCase const completion_cases[] = {
    { "tessaloom c", "ctl\n" },
    { "tessaloom --g", "--grace-seconds\n" },
    { "tessaloom --v", "--version\n" },
    { "tessaloom ctl re", "rename\nread\n" },
    { "tessaloom ctl --json s", "spawn\nsend\nsettings\n" },
    { "tessaloom ctl spawn --", "--json\n--raw\n--url\n--help\n--name\n--cwd\n--worktree\n--base\n--agent\n--host\n" },
    { "tessaloom ctl spawn --worktree x --agent c", "claude\ncodex\n" },
    { "tessaloom ctl spawn --base ''", "\n" },
    { "tessaloom ctl wait build --for x --t", "--timeout\n" },
    { "tessaloom ctl completion z", "zsh\n" },
    { "tessaloom ctl read x --lines ''", "\n" },
    { "tessaloom ctl hooks u", "uninstall\n" },
    { "tessaloom ctl hooks install g", "gemini\n" },
    { "tessaloom ctl hooks install claude --y", "--yes\n" },
    { "tessaloom ctl hook co", "codex\n" },
    { "tessaloom ctl settings g", "get\n" },
    { "tessaloom ctl settings set terminal.fontS", "terminal.fontSize\n" },
};

TEST(CtlCompletion, BashCompletesVerbsAndEachVerbsOptions)
{
    auto script = ctl_completion_script("bash");
    for (auto const& test : completion_cases)
        EXPECT_EQ(complete_in_bash(script, test.words), test.candidates) << test.words;
}

TEST(CtlCompletion, HostCompletesTheAliasesOfTheUsersSshConfig)
{
    TempFolder home(TempFolder::Home::Inside);
    // Two aliases on one line and a keyword in lower case must both be read. HostName is no alias
    // line, since the keyword is compared as a whole.
    home.write("home/.ssh/config", "Host build build-arm\n  HostName 10.0.0.2\nHost *.internal !bastion\nhost backup\n");
    EXPECT_EQ(complete_in_bash(ctl_completion_script("bash"), "tessaloom ctl spawn --host b"), "build\nbuild-arm\nbackup\n");
}

TEST(CtlCompletion, ZshUsesTheBashFunctionThroughItsCompatibilityLayer)
{
    auto script = ctl_completion_script("zsh");
    auto bash = ctl_completion_script("bash");
    EXPECT_TRUE(script.starts_with("# zsh completion"));
    EXPECT_NE(script.find("autoload -U +X bashcompinit && bashcompinit\n"), std::string::npos);
    // From the function's first line on, both scripts must be identical; only the heading differs.
    EXPECT_TRUE(script.ends_with(bash.substr(bash.find("_tessaloom_ctl() {"))));
}

}
