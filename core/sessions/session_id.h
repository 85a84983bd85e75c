#pragma once

#include "base/result.h"

#include <string>

// A random version-4 UUID in canonical lower-case text (36 characters), from
// the kernel's CSPRNG: session ids are the only handle a page holds, so they
// must not be guessable from earlier ones.
Result<std::string> make_session_id();
