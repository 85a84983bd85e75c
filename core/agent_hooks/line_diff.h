#pragma once

// A unified diff of two texts by lines, as people read in a terminal: what a
// change to a settings file will be, shown before it is made.

#include <string>

// "--- NAME\n+++ NAME\n" and one "@@ -a,b +c,d @@" hunk per run of changes
// with `context` unchanged lines around it; empty when the texts are equal.
std::string unified_line_diff(std::string const& before, std::string const& after, std::string const& name, int context = 3);
