/*
 * Checks the asset table against a small embedded set of files: which file and content type a path
 * gets, when the stored Brotli bytes are passed through, and that decompressed bodies are shared.
 * The header parser that chooses between the two forms has a table of its own.
 */
#include "bridge/asset_table.h"

#include <gtest/gtest.h>

namespace {

// served_from is a label that the test maps to an expected body, not a path. Rows labelled "index"
// include unknown paths and a known one in the wrong case, since lookup is case-sensitive.
struct ServeCase {
    char const* path;
    char const* served_from; // Which file's content must come back.
    char const* content_type;
};

// core/testdata/assets is embedded by the same tool as the real page.
ServeCase const serve_cases[] = {
    { "/index.html", "index", "text/html; charset=utf-8" },
    { "/", "index", "text/html; charset=utf-8" },
    { "/assets/app.js", "script", "text/javascript; charset=utf-8" },
    { "/assets/app.js?v=3", "script", "text/javascript; charset=utf-8" },
    { "/icon.svg", "svg", "image/svg+xml" },
    { "/missing/route", "index", "text/html; charset=utf-8" },
    { "/assets/other.js", "index", "text/html; charset=utf-8" },
    { "/ASSETS/APP.JS", "index", "text/html; charset=utf-8" },
};

class AssetServeTest : public testing::TestWithParam<ServeCase> { };

TEST_P(AssetServeTest, ServesTheDecompressedFileOrTheDocument)
{
    auto const& test_case = GetParam();
    // With no second argument serve() takes AcceptsBrotli::No and decompresses. The temporary
    // table may go away after this statement, because body points into the process-wide cache.
    auto asset = embedded_assets().serve(test_case.path);
    // Must stop the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(asset.has_value()) << asset.error().text;
    EXPECT_EQ(asset->content_type, test_case.content_type);
    // A std::string makes == compare the text; two char pointers would compare addresses.
    std::string served_from = test_case.served_from;
    if (served_from == "index")
        EXPECT_EQ(asset->body, "<!doctype html><title>t</title><div id=\"root\"></div>\n");
    else if (served_from == "script")
        EXPECT_EQ(asset->body, "console.log(\"hi\")\n");
    else
        EXPECT_EQ(asset->body, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, AssetServeTest, testing::ValuesIn(serve_cases));

TEST(ContentType, FollowsTheExtension)
{
    EXPECT_EQ(content_type_for("/a.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("/fonts/x.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/blob.bin"), "application/octet-stream");
}

TEST(AssetTable, ServesTheStoredBytesToClientsThatAcceptBrotli)
{
    auto asset = embedded_assets().serve("/index.html", AcceptsBrotli::Yes);
    ASSERT_TRUE(asset.has_value()) << asset.error().text;
    EXPECT_TRUE(asset->is_brotli);
    auto const* stored = embedded_assets().find("/index.html");
    // The flag alone would not show that the body is the stored stream, so the bytes are compared
    // as well.
    EXPECT_EQ(asset->body, std::string_view(reinterpret_cast<char const*>(stored->compressed), stored->compressed_size));
    // Decompressed bodies are made once and shared by every later request.
    auto first = embedded_assets().serve("/index.html");
    auto second = embedded_assets().serve("/index.html");
    // Equal addresses, not just equal text, show that the second request reused the cached body.
    EXPECT_EQ(first->body.data(), second->body.data());
}

TEST(AcceptEncoding, AdmitsBrotliUnlessItsWeightIsZero)
{
    struct Case { char const* header; AcceptsBrotli expected; };
    // " BR ;q=0.5" covers case and stray spaces at once, and "brotli, xbr" shows that the whole
    // coding name must match.
    Case const cases[] = {
        { "gzip, deflate, br", AcceptsBrotli::Yes },
        { "br", AcceptsBrotli::Yes },
        { " BR ;q=0.5", AcceptsBrotli::Yes },
        { "br;q=1.0, gzip", AcceptsBrotli::Yes },
        { "br;q=0", AcceptsBrotli::No },
        { "br; q=0.000", AcceptsBrotli::No },
        { "gzip, deflate", AcceptsBrotli::No },
        { "brotli, xbr", AcceptsBrotli::No },
        { "*", AcceptsBrotli::No },
        { "", AcceptsBrotli::No },
    };
    for (auto const& [header, expected] : cases)
        EXPECT_EQ(accepts_brotli(header), expected) << header;
}

}
