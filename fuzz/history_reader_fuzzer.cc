// The terminal history reader over a fuzzed file: whatever bytes the file
// holds, the page gets valid UTF-8, the same text when it was valid, and at
// most three bytes for each byte read. A valid text saved in parts reads back
// as it was sent.

#include "base/utf8_text.h"
#include "fuzz_check.h"
#include "fuzz_home.h"
#include "workspace/terminal_history_parts.h"
#include "workspace/terminal_history_store.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    fuzz_home();
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    static std::string const path = *terminal_history_path("/p");
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    auto loaded = load_terminal_history("/p");
    FUZZ_CHECK(loaded && loaded->has_value());
    auto const& text = **loaded;
    FUZZ_CHECK(is_valid_utf8(text));
    FUZZ_CHECK(text.size() <= 3 * bytes.size());
    if (is_valid_utf8(bytes)) {
        FUZZ_CHECK(text == bytes);
        if (bytes.empty())
            return 0;
        // Three parts, cut where the text says (any byte offset: the parts
        // are joined as bytes).
        TerminalHistoryParts parts;
        std::size_t first = bytes.size() / 3, second = 2 * bytes.size() / 3;
        FUZZ_CHECK(parts.add("/p", bytes.substr(0, first), 0, 3) && parts.held_bytes() == first);
        FUZZ_CHECK(parts.add("/p", bytes.substr(first, second - first), 1, 3));
        auto whole = parts.add("/p", bytes.substr(second), 2, 3);
        FUZZ_CHECK(whole && whole->has_value() && **whole == bytes);
        FUZZ_CHECK(save_terminal_history("/p", **whole));
        auto again = load_terminal_history("/p");
        FUZZ_CHECK(again && again->has_value() && **again == bytes);
    }
    return 0;
}
