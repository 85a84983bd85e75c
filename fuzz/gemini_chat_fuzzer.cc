// The Gemini chat readers over a fuzzed file, read both as one JSON document
// and as JSON lines: an id or an error whose text can travel to the page.

#include "agents/gemini_locator.h"
#include "base/utf8_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view chat(reinterpret_cast<char const*>(data), size);
    for (auto const& session : { gemini_session_id_in_chat(chat), gemini_session_id_in_chat_lines(chat) }) {
        if (!session)
            FUZZ_CHECK(is_valid_utf8(session.error().text) && !session.error().text.empty());
        else if (*session)
            FUZZ_CHECK(is_valid_utf8(**session));
    }
    return 0;
}
