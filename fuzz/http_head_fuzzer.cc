// The request head as the bridge server reads it: the head's end, the
// request line, the headers, the query and the values the server looks at.

#include "bridge/asset_table.h"
#include "bridge/http_request.h"
#include "bridge/websocket_codec.h"
#include "fuzz_check.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    auto length = http_head_length(bytes);
    FUZZ_CHECK(length <= bytes.size());
    FUZZ_CHECK(length == 0 || bytes.substr(length - 4, 4) == "\r\n\r\n");
    auto request = parse_http_request(length ? bytes.substr(0, length) : bytes);
    if (!request)
        return 0;
    FUZZ_CHECK(!request->path.empty() && request->path.front() == '/');
    FUZZ_CHECK(request->path.find('?') == std::string::npos);
    for (auto const& [name, value] : request->headers)
        for (char c : name)
            FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    (void)request->query_parameter("token");
    (void)request->query_parameter("");
    (void)accepts_brotli(request->header("accept-encoding").value_or(""));
    auto key = request->header("sec-websocket-key").value_or("");
    if (is_valid_websocket_key(key))
        FUZZ_CHECK(websocket_accept_key(key).size() == 28);
    return 0;
}
