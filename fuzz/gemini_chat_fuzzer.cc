// The Gemini chat reader over a fuzzed file: an id or an error whose text
// can travel to the page.

#include "agents/gemini_locator.h"
#include "base/utf8_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view chat(reinterpret_cast<char const*>(data), size);
    auto session = gemini_session_id_in_chat(chat);
    if (!session)
        FUZZ_CHECK(is_valid_utf8(session.error().text) && !session.error().text.empty());
    else if (*session)
        FUZZ_CHECK(is_valid_utf8(**session));
    return 0;
}
