#pragma once

// The help of `tessaloom ctl` and its shell completion scripts, both made
// from the verb table so that a new verb shows up in each.

#include <string>
#include <string_view>

std::string ctl_help_text();

// The completion script for "bash" or "zsh" (zsh through its bash
// compatibility layer).
std::string ctl_completion_script(std::string_view shell);
