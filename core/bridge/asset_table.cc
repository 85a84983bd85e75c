/*
 * Answers page requests from Brotli data held in memory. A request path is cut at its query,
 * looked up, and replaced by the index document if unknown; the result is either the stored bytes
 * or a decompressed copy from a cache shared under a mutex. The header parser yields the choice
 * that serve() takes as its second argument.
 */
#include "bridge/asset_table.h"

#include <brotli/decode.h>
#include <glib.h>

#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace {

Result<std::string> decompress(EmbeddedAsset const& asset)
{
    std::string output;
    auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        return Error { "brotli: out of memory" };
    // The decoder moves next_in and available_in forward itself, so they are set once, outside the
    // loop.
    size_t available_in = asset.compressed_size;
    auto const* next_in = asset.compressed;
    std::array<uint8_t, 65536> chunk {};
    BrotliDecoderResult status;
    // Each round offers an empty chunk and appends only what was written: with 100 bytes left
    // unused, 65436 are added. The whole input is there from the start, so a request for more
    // input means a cut stream and ends in the error below.
    do {
        size_t available_out = chunk.size();
        uint8_t* next_out = chunk.data();
        status = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        output.append(reinterpret_cast<char const*>(chunk.data()), chunk.size() - available_out);
    } while (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Destroyed before the status is checked, so the error path releases the state too.
    BrotliDecoderDestroyInstance(state);
    if (status != BROTLI_DECODER_RESULT_SUCCESS)
        return Error { std::string("brotli: corrupt asset ") + asset.path };
    return output;
}

// Entries are never removed, so the views handed out stay valid.
Result<std::string_view> decompressed(EmbeddedAsset const& asset)
{
    static std::mutex mutex;
    // Keyed by the address of the compressed data. Map nodes do not move when others are inserted,
    // which keeps views valid even into short strings stored inside the node.
    static std::map<unsigned char const*, std::string> cache;
    // Held while decompressing, so simultaneous first requests do the work once; requests for
    // other assets wait meanwhile.
    std::lock_guard lock(mutex);
    auto found = cache.find(asset.compressed);
    if (found == cache.end()) {
        auto body = decompress(asset);
        // A failure is not cached, so the next request tries again.
        if (!body)
            return body.release_error();
        found = cache.emplace(asset.compressed, std::move(*body)).first;
    }
    return std::string_view(found->second);
}

}

std::string content_type_for(std::string_view path)
{
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".ico", "image/x-icon" },
        { ".json", "application/json" },
        { ".woff2", "font/woff2" },
        { ".woff", "font/woff" },
        { ".ttf", "font/ttf" },
        { ".wasm", "application/wasm" },
        { ".txt", "text/plain; charset=utf-8" },
    };
    // The match is case-sensitive, so "/a.CSS" falls through to the default. No listed extension
    // ends with another, so their order is free.
    for (auto const& [extension, type] : types)
        if (path.ends_with(extension))
            return std::string(type);
    return "application/octet-stream";
}

EmbeddedAsset const* AssetTable::find(std::string_view path) const
{
    for (std::size_t i = 0; i < m_count; ++i)
        if (path == m_entries[i].path)
            return &m_entries[i];
    return nullptr;
}

Result<ServedAsset> AssetTable::serve(std::string_view path, AcceptsBrotli brotli) const
{
    // Must precede the lookup, which compares whole paths: "/assets/app.js?v=3" becomes
    // "/assets/app.js".
    if (auto end = path.find_first_of("?#"); end != std::string_view::npos)
        path = path.substr(0, end);
    auto const* asset = find(path);
    // "/" goes to the index even if the table has an entry of that name. The content type below
    // comes from the asset's own path, so "/missing/route" is sent as HTML.
    if (!asset || path == "/")
        asset = find("/index.html");
    if (!asset)
        return Error { "no index.html in the asset table" };
    if (brotli == AcceptsBrotli::Yes)
        return ServedAsset { content_type_for(asset->path),
            std::string_view(reinterpret_cast<char const*>(asset->compressed), asset->compressed_size), true };
    auto body = decompressed(*asset);
    if (!body)
        return body.release_error();
    return ServedAsset { content_type_for(asset->path), *body, false };
}

AcceptsBrotli accepts_brotli(std::string_view accept_encoding)
{
    auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    };
    // Each round takes one item off the front; without a comma, the item is all that remains and
    // the header becomes empty.
    while (!accept_encoding.empty()) {
        auto comma = accept_encoding.find(',');
        auto item = accept_encoding.substr(0, comma);
        accept_encoding.remove_prefix(comma == std::string_view::npos ? accept_encoding.size() : comma + 1);
        auto semicolon = item.find(';');
        auto coding = trim(item.substr(0, semicolon));
        // The size check rules out "brotli" and keeps the comparison inside the view, which has no
        // terminating NUL.
        if (coding.size() != 2 || g_ascii_strncasecmp(coding.data(), "br", 2) != 0)
            continue;
        // "br;q=0" refuses it; any other weight accepts it.
        if (semicolon != std::string_view::npos) {
            auto parameter = trim(item.substr(semicolon + 1));
            if (parameter.starts_with("q=") || parameter.starts_with("Q=")) {
                auto weight = trim(parameter.substr(2));
                // A weight made only of zeros and dots, such as "0.000", is zero; "0.5" is not.
                // The search goes on after a refusal.
                if (!weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos)
                    continue;
            }
        }
        return AcceptsBrotli::Yes;
    }
    // "*" ends here too: it is not taken as naming br.
    return AcceptsBrotli::No;
}
