/*
 * Reduces a suggested name to a plain file name and picks a path for it that is still free in the
 * folder.
 */
#include "platform/downloads.h"

#include <glib.h>

#include <string>
#include <system_error>

namespace vanto {

std::string plain_download_name(std::string_view suggested) {
  // Only what follows the last separator of either kind is the name.
  const std::size_t cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (const char c : suggested) {
    // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative; without the cast
    // they would be dropped as control characters.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
  }
  const std::size_t start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name.empty() ? std::string("download") : name;
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested) {
  const std::string name = plain_download_name(suggested);
  std::error_code ec;
  std::filesystem::path path = folder / name;
  // With an error_code the test does not throw; a failed test counts as "does not exist" and the
  // path is returned.
  if (!std::filesystem::exists(path, ec)) return path;
  // Splitting at the first dot keeps compound extensions whole: "a.tar.gz" becomes "a (1).tar.gz".
  // The plain name has no leading dot, so the stem is not empty.
  const std::size_t dot = name.find('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 1;; ++n) {
    path = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!std::filesystem::exists(path, ec)) return path;
  }
}

std::filesystem::path user_download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder) : std::filesystem::path(g_get_home_dir());
}

}  // namespace vanto
