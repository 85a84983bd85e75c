/*
 * Builds the help text and the completion script as strings; nothing is printed here. The help
 * passes each entry of the verb table through verb_usage, which lays out its arguments. The script
 * is one shell function with word lists pasted into it, which words_of joins from the verbs, their
 * options and the setting names. Some words are written by hand, among them the exit statuses, the
 * agent names and the actions of hooks and settings, so a change to those has to be made here as
 * well.
 */
#include "ctl/ctl_help.h"
#include "app/options.h"
#include "ctl/ctl_verbs.h"
#include "settings/setting_keys.h"

namespace {

// Gives the verb's name followed by its required positionals, its optional positionals and its
// options, in table order.
std::string verb_usage(CtlVerbSpec const& verb)
{
    std::string usage(verb.name);
    for (auto const& positional : verb.positionals)
        usage += " " + std::string(positional);
    // Optional positionals nest, because a later one can only be given after the earlier ones. Two
    // of them, A and B, add " [A" and " [B" while closing grows to "]]", which gives "[A [B]]".
    std::string closing;
    for (auto const& positional : verb.optional_positionals) {
        usage += " [" + std::string(positional);
        closing += "]";
    }
    usage += closing;
    for (auto const& option : verb.options) {
        // A flag shows its name alone, any other option its name and the placeholder for its
        // value. Brackets mark what may be left out, so --for of wait goes without them.
        std::string part = option.is_flag() ? std::string(option.name) : std::string(option.name) + " " + std::string(option.value);
        usage += verb.verb == CtlVerb::Wait && option.name == "--for" ? " " + part : " [" + part + "]";
    }
    return usage;
}

// Joins the names with single spaces, with none at either end; no items give an empty string. The
// shell splits the result at spaces again and the script puts it between quotes, so a name must
// hold neither a space nor a quote.
std::string words_of(auto const& items, auto name_of)
{
    std::string words;
    for (auto const& item : items)
        words += (words.empty() ? "" : " ") + std::string(name_of(item));
    return words;
}

}

std::string ctl_help_text()
{
    std::string text = "usage: tessaloom ctl [--json] [--raw] [--url URL] VERB [ARGUMENTS]\n\n"
                       "Drives the terminals on the canvas of a running Loomdeck from a shell or a script.\n\n"
                       "verbs:\n";
    for (auto const& verb : ctl_verbs()) {
        // Summaries start in column 42: two spaces of indent plus 40 for the usage. A usage of 10
        // characters gets 30 spaces after it and one of 39 still gets one; from 40 on, the summary
        // moves to the next line behind 42 spaces.
        auto usage = verb_usage(verb);
        // A long usage puts its summary on a line of its own, in the column.
        text += "  " + usage + (usage.size() < 40 ? std::string(40 - usage.size(), ' ') : "\n" + std::string(42, ' '))
            + std::string(verb.summary) + "\n";
        text += "      " + std::string(verb.example) + "\n";
    }
    // The exit statuses at the end of this text are the ctl_exit constants of ctl_main.h, and the
    // two must agree.
    text += "\n"
            "TARGET is a terminal's id (its window id or its session id), else its 1-based index in\n"
            "the list, else its name, case ignored. Every shell on the canvas has its own terminal's\n"
            "id in $LOOMDECK_TERMINAL.\n"
            "\n"
            "wait matches TEXT within one line of the terminal's recent output, the unfinished last\n"
            "line included, and also finds it in output that is already there: the text should not\n"
            "be part of the command that prints it. Run 'make && echo BUILD-$((1))-OK' and wait for\n"
            "BUILD-1-OK.\n"
            "\n"
            "options:\n"
            "  --json      print the answer as JSON, for programs\n"
            "  --raw       print a terminal's text as it is; otherwise its control characters are\n"
            "              shown as \\x1b and the like, so that output cannot drive your terminal\n"
            "  --url URL   the instance to reach, as `tessaloom --serve` prints it (also taken from\n"
            "              TESSALOOM_URL), for example at the near end of ssh -L; otherwise the\n"
            "              newest running instance on this machine\n"
            "  --          ends the options: a text after it may start with -\n"
            "  -h, --help  show this help\n"
            "\n"
            "exit status: 0 done; 1 the operation failed (for example no such terminal); 2 bad\n"
            "usage; 3 no running Loomdeck, or no open page, could be reached; 4 wait timed out.\n";
    return text;
}

// Any shell but "zsh" gets the bash heading; the function after the heading is the same for both.
// Its checks return at the first that applies, so their order counts: --cwd, --agent and --host
// come before the pattern of all value options, which holds them too, and the word after hooks is
// handled before the hook* test, which matches both hook and hooks.
std::string ctl_completion_script(std::string_view shell)
{
    std::string verbs = words_of(ctl_verbs(), [](CtlVerbSpec const& verb) { return verb.name; });
    // The program's own options, as --help lists them (hidden ones left out).
    std::string program_options;
    for (auto const& row : option_table())
        if (!row.explanation.empty())
            program_options += (program_options.empty() ? "" : " ") + std::string(row.name);
    std::string setting_names = words_of(setting_keys(), [](SettingKey const& key) { return key.name; });
    // Collects the options that take a value. --url belongs to ctl itself and not to a verb, so it
    // is put in by hand. A name shared by two verbs appears twice, which does no harm in a case
    // pattern.
    std::string value_options = "--url";
    std::string per_verb;
    for (auto const& verb : ctl_verbs()) {
        if (verb.options.empty())
            continue;
        auto options = words_of(verb.options, [](CtlOption const& option) { return option.name; });
        for (auto const& option : verb.options)
            if (!option.is_flag())
                value_options += " " + std::string(option.name);
        // One arm of the script's last case statement, for example: spawn) options+=" --name --cwd
        // --worktree --base --agent --host" ;;
        per_verb += "        " + std::string(verb.name) + ") options+=\" " + options + "\" ;;\n";
    }
    // Turns "--url --name" into "--url|--name", the form a shell case pattern needs.
    std::string value_pattern = value_options;
    for (auto& c : value_pattern)
        if (c == ' ')
            c = '|';

    std::string script;
    if (shell == "zsh")
        script += "# zsh completion for tessaloom ctl, through zsh's bash completion layer.\n"
                  "autoload -U +X bashcompinit && bashcompinit\n";
    else
        script += "# bash completion for tessaloom ctl: source <(tessaloom ctl completion bash)\n";
    // The loop looks at the words before the cursor to find ctl and then the verb. It steps over
    // the value of an option, which would otherwise be taken for the verb: in "ctl --url X spawn"
    // the verb is spawn, not X. For "tessaloom ctl spawn --worktree x --agent c" it finds spawn,
    // skips x, and then prev is --agent, so the agents starting with c are offered.
    script += "_tessaloom_ctl() {\n"
              "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
              "    local i word verb='' seen_ctl=''\n"
              "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
              "        word=${COMP_WORDS[i]}\n"
              "        if [[ -z $seen_ctl ]]; then [[ $word == ctl ]] && seen_ctl=1; continue; fi\n"
              "        case $word in\n"
              "        " + value_pattern + ") ((i++)) ;;\n"
              "        -*) ;;\n"
              "        *) [[ -z $verb ]] && verb=$word ;;\n"
              "        esac\n"
              "    done\n"
              "    if [[ -z $seen_ctl ]]; then\n"
              "        COMPREPLY=($(compgen -W 'ctl " + program_options + "' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    case $prev in\n"
              "    --cwd) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
              "    --agent) COMPREPLY=($(compgen -W 'claude codex gemini' -- \"$cur\")); return ;;\n"
              // The Host aliases of ~/.ssh/config, without patterns.
              "    --host) COMPREPLY=($(compgen -W \"$(awk 'tolower($1) == \"host\" { for (i = 2; i <= NF; i++) if ($i !~ /[*?!]/) print $i }' "
              "~/.ssh/config 2>/dev/null)\" -- \"$cur\")); return ;;\n"
              "    " + value_pattern + ") return ;;\n"
              "    esac\n"
              "    if [[ -z $verb ]]; then\n"
              "        COMPREPLY=($(compgen -W '" + verbs + " --json --raw --url --help' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    if [[ $verb == completion ]]; then\n"
              "        COMPREPLY=($(compgen -W 'bash zsh' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    if [[ $verb == hooks && $prev == hooks ]]; then\n"
              "        COMPREPLY=($(compgen -W 'install uninstall' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    if [[ $verb == settings && $prev == settings ]]; then\n"
              "        COMPREPLY=($(compgen -W 'get set' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    if [[ $verb == settings && ( $prev == get || $prev == set ) ]]; then\n"
              "        COMPREPLY=($(compgen -W '" + setting_names + "' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    if [[ $verb == hook* && $cur != -* ]]; then\n"
              "        COMPREPLY=($(compgen -W 'claude codex gemini' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    local options='--json --raw --url --help'\n"
              "    case $verb in\n"
              + per_verb +
              "    esac\n"
              "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
              "}\n"
              "complete -F _tessaloom_ctl tessaloom\n";
    return script;
}
