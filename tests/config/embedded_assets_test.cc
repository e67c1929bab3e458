// The table compiled into the program holds exactly the web build, byte for byte.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "config/asset_store.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;

// Walks the build output and looks up each regular file under "/" plus its relative path with
// forward slashes.
TEST(EmbeddedAssets, EveryBuiltFileIsFoundByItsKeyUnchanged) {
  const AssetStore store(packed_assets());
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(VANTO_WEB_OUT)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(e.path(), VANTO_WEB_OUT).generic_string();
    // Binary mode prevents newline translation, which would make the comparison fail on Windows.
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const auto got = store.get(key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, bytes.str()) << key;
  }
  // Each file was found above, so equal counts mean the table holds no entry without a file.
  EXPECT_EQ(store.iterate().size(), files);
  EXPECT_TRUE(store.get("/index.html"));
  EXPECT_TRUE(store.get("/splash.html"));
  // Compares the optional directly, so a missing entry fails here without being dereferenced.
  EXPECT_EQ(store.get("/_app/version.json"), R"({"version":"1796845136879"})");
}

}  // namespace
}  // namespace vanto
