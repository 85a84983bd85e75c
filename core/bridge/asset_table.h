#pragma once

// The page's files, compiled into the executable Brotli-compressed and
// decompressed on the way out. Nothing is read from disk at run time.

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

struct EmbeddedAsset {
    char const* path; // Absolute, e.g. "/index.html".
    unsigned char const* compressed;
    std::size_t compressed_size;
};

struct ServedAsset {
    std::string content_type;
    std::string body; // Decompressed.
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
    Result<ServedAsset> serve(std::string_view path) const;

    EmbeddedAsset const* find(std::string_view path) const;

private:
    EmbeddedAsset const* m_entries;
    std::size_t m_count;
};

// Content type by file extension; unknown extensions are served as bytes.
std::string content_type_for(std::string_view path);

// Defined by the generated source of the build.
AssetTable embedded_assets();
