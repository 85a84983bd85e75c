// The canvas document reader over a fuzzed file, as the load and the
// saved-project listing read it: the page loads exactly the UTF-8 documents,
// byte for byte; the listing never fails for one document, names the one it
// cannot read and lists the project a readable one describes.

#include "base/utf8_text.h"
#include "fuzz_check.h"
#include "fuzz_home.h"
#include "workspace/canvas_state_store.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    fuzz_home();
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    static std::string const path = *canvas_state_path("/p");
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    bool const is_text = is_valid_utf8(bytes);
    auto loaded = load_canvas_state("/p");
    FUZZ_CHECK(static_cast<bool>(loaded) == is_text);
    if (loaded)
        FUZZ_CHECK(loaded->has_value() && **loaded == bytes);
    else
        FUZZ_CHECK(loaded.error().text == "stream did not contain valid UTF-8");

    auto listing = list_saved_projects();
    FUZZ_CHECK(listing);
    auto described = saved_project_from_document(bytes, [] { return std::int64_t { 0 }; });
    if (!is_text) {
        FUZZ_CHECK(listing->skipped.size() == 1 && listing->projects.empty());
    } else {
        FUZZ_CHECK(listing->skipped.empty());
        FUZZ_CHECK(listing->projects.size() == (described ? 1u : 0u));
        if (described)
            FUZZ_CHECK(listing->projects[0].path == described->path);
    }
    return 0;
}
