// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vanto::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for assertions.
std::string read_all(const std::filesystem::path& p);
void write_all(const std::filesystem::path& p, std::string_view bytes);
// Permission bits of a file (st_mode & 0777).
unsigned mode_of(const std::filesystem::path& p);
// Names in a folder, sorted.
std::vector<std::string> list_names(const std::filesystem::path& folder);

}  // namespace vanto::testing
