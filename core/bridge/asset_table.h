#pragma once

// The page's files, compiled into the executable Brotli-compressed. Clients
// that accept Brotli get the stored bytes as they are; for the others each
// file is decompressed once and kept. Nothing is read from disk at run time.
// A table and its copies share one cache, used on the main thread only.

#include "base/result.h"

#include <cstddef>
#include <map>
#include <memory>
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
    // Stays valid as long as the table or one of its copies lives.
    std::string_view body;
    bool is_brotli = false; // The body is the stored Brotli stream.
};

class AssetTable {
public:
    AssetTable(EmbeddedAsset const* entries, std::size_t count)
        : m_entries(entries)
        , m_count(count)
        , m_decompressed(std::make_shared<std::map<std::string_view, std::string>>())
    {
    }

    // The asset for `path` (query and fragment ignored), or "/index.html"
    // when the table has no such path.
    Result<ServedAsset> serve(std::string_view path, AcceptsBrotli accepts_brotli = AcceptsBrotli::No) const;

    EmbeddedAsset const* find(std::string_view path) const;

private:
    EmbeddedAsset const* m_entries;
    std::size_t m_count;
    std::shared_ptr<std::map<std::string_view, std::string>> m_decompressed; // By asset path.
};

// Whether an Accept-Encoding header value admits "br" (with a q above 0).
AcceptsBrotli accepts_brotli(std::string_view accept_encoding);

// Content type by file extension; unknown extensions are served as bytes.
std::string content_type_for(std::string_view path);

// Defined by the generated source of the build.
AssetTable embedded_assets();
