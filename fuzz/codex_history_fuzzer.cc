// The Codex history readers over a fuzzed window: the recent sessions in
// file order, bounded by the limit, and the last line's session.

#include "agents/codex_locator.h"
#include "base/utf8_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view history(reinterpret_cast<char const*>(data), size);
    auto all = codex_sessions_in_history(history, std::nullopt);
    auto last_two = codex_sessions_in_history(history, 2);
    FUZZ_CHECK(last_two.size() == std::min<std::size_t>(all.size(), 2));
    for (std::size_t i = 0; i < last_two.size(); ++i)
        FUZZ_CHECK(last_two[i].session_id == all[all.size() - last_two.size() + i].session_id);
    for (auto const& session : all)
        FUZZ_CHECK(is_valid_utf8(session.session_id));
    auto last = last_codex_session_in_history(history);
    if (last && *last)
        FUZZ_CHECK(is_valid_utf8(**last));
    if (!last)
        FUZZ_CHECK(is_valid_utf8(last.error().text));
    return 0;
}
