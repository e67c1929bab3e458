// Recording unrecoverable failures ("panics") in the diagnostic log before
// the process ends: uncaught exceptions and other std::terminate calls,
// explicit panics, and fatal signals. Each writes the error record `panic`
// {location, message} (message cut to 300 characters), then the previous
// handler runs as before.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace vanto {

// The fields of a panic record, as the hook writes them.
std::string panic_message_field(std::string_view message);            // first 300 characters
std::string panic_location_field(const std::source_location& where);  // "file:line:column"

// Writes the panic record (through the diagnostic log; dropped when its
// folder is not set).
void log_panic(std::string_view message, std::string_view location);

// Installs the hooks; the diagnostic log's folder must be set. Once only.
void install_panic_hook();

// An unrecoverable failure of the program itself: records it and aborts.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace vanto
