#include "bridge/asset_table.h"

#include <gtest/gtest.h>

namespace {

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
    auto asset = embedded_assets().serve(test_case.path);
    ASSERT_TRUE(asset.has_value()) << asset.error().text;
    EXPECT_EQ(asset->content_type, test_case.content_type);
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

}
