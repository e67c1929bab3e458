// Where a page's download lands: the download folder under the name the
// page suggested, reduced to a plain file name, or under the first free
// variant of it ("results (1).csv", ...). WebKitGTK never overwrites a file,
// so a second download of the same name would otherwise fail.
#pragma once

#include <filesystem>
#include <string_view>

namespace vanto {

// The suggested name without any folder part, control characters or leading
// dots; "download" when nothing is left. A page chooses the name, so it
// never steers the file out of the folder.
std::string plain_download_name(std::string_view suggested);

// `folder` / the plain name, or its first variant "stem (n).ext" (n from 1)
// that does not exist yet. Only looks at the folder; creates nothing.
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested);

// The user's download folder (XDG), else the home folder.
std::filesystem::path user_download_folder();

}  // namespace vanto
