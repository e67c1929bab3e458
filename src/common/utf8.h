// UTF-8 checks and repairs for text read back from disk.
#pragma once

#include <string>
#include <string_view>

namespace vanto::utf8 {

bool is_valid(std::string_view bytes) noexcept;

// The bytes with every invalid sequence replaced by U+FFFD, one
// replacement per maximal invalid subpart (as the Unicode standard
// recommends). Returns the input unchanged when it is valid.
std::string repair(std::string_view bytes);

// `text` (valid UTF-8) without leading and trailing characters of the
// Unicode White_Space property (space, tab, CR, LF, no-break space, ...).
std::string_view trim_whitespace(std::string_view text) noexcept;

}  // namespace vanto::utf8
