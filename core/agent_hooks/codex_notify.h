#pragma once

// Loomdeck's `notify` program in Codex's config.toml. Codex runs the one
// program that the top-level `notify = [argv...]` names after each turn,
// with the event's JSON as its last argument. The file is the user's: it is
// edited as text, one line in or out, never parsed and written again, so its
// comments, order and layout stay as they were. A notify program of the
// user's own is never replaced.

#include "base/result.h"

#include <string>

// The file's new text with our notify program added (`install`) or taken
// out; `text` is empty when there is no file. Unchanged text comes back as
// it was. Errors: the user's own notify program, and a file whose strings or
// brackets do not close (Codex would not read it either).
Result<std::string> edit_codex_notify(std::string const& text, std::string const& program, bool install);
