/*
 * Finds a command's arguments in a JSON document and words the errors for those that fail. Both
 * constructors reduce their input to a document, a root token and the `object_` flag, which `find`
 * tests before it touches the document.
 */
#include "shell/command_args.h"

namespace vanto {

Invocation::Invocation(const CommandEnv& env, std::string command, const std::optional<std::string>& payload)
    : env_(env), command_(std::move(command)), bytes_(!payload.has_value()) {
  // A payload that is no JSON object has no keys.
  auto doc = std::make_shared<json::Document>();
  // Text that does not parse leaves `object_` false, so a required key is later reported as
  // missing, not as a parse error.
  if (payload && doc->parse(*payload)) object_ = doc->root().is_object();
  doc_ = std::move(doc);
}

// `bytes_` stays false here, so absent `args` read as missing keys, not as a bytes payload.
Invocation::Invocation(const CommandEnv& env, std::string command, std::shared_ptr<const json::Document> doc,
                       std::optional<std::uint32_t> args)
    : env_(env), command_(std::move(command)), doc_(std::move(doc)), root_(args.value_or(0)) {
  // The null test must come first, as the Node dereferences `doc_`.
  object_ = doc_ && args && json::Node(*doc_, root_).is_object();
}

std::optional<json::Node> Invocation::find(std::string_view key) const {
  if (!object_) return std::nullopt;
  std::optional<json::Node> found;
  // As in a JSON map, a repeated key counts with its last value.
  json::Node(*doc_, root_).for_each_member([&](std::string_view k, json::Node v, std::uint32_t) {
    if (k == key) found = v;
  });
  return found;
}

std::string Invocation::invalid_args(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::string Invocation::state_not_managed(std::string_view field) const {
  return "state not managed for field `" + std::string(field) + "` on command `" + command_ +
         "`. You must call `.manage()` before using this command";
}

}  // namespace vanto
