#pragma once

// The page's files, compiled into the executable Brotli-compressed. Clients
// that accept Brotli get the stored bytes as they are; for the others each
// file is decompressed once per process and kept for its lifetime (the page
// is a few megabytes). Nothing is read from disk at run time.

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

struct EmbeddedAsset {
    char const* path; // Absolute, e.g. "/index.html".
    unsigned char const* compressed;
    std::size_t compressed_size;
};

enum class AcceptsBrotli { No, Yes };

struct ServedAsset {
    std::string content_type;
    std::string_view body; // Valid until the process ends.
    bool is_brotli = false; // The body is the stored Brotli stream.
};

class AssetTable {
public:
    AssetTable(EmbeddedAsset const* entries, std::size_t count)
        : m_entries(entries)
        , m_count(count)
    {
    }

    // The asset for `path` (query and fragment ignored), or "/index.html"
    // when the table has no such path.
    Result<ServedAsset> serve(std::string_view path, AcceptsBrotli accepts_brotli = AcceptsBrotli::No) const;

    EmbeddedAsset const* find(std::string_view path) const;

private:
    EmbeddedAsset const* m_entries;
    std::size_t m_count;
};

// Whether an Accept-Encoding header value admits "br" (with a q above 0).
AcceptsBrotli accepts_brotli(std::string_view accept_encoding);

// Content type by file extension; unknown extensions are served as bytes.
std::string content_type_for(std::string_view path);

// Defined by the generated source of the build.
AssetTable embedded_assets();
