// Reading a command's inputs: the program's services and JSON arguments, in the
// order the command declares them, with the dispatcher's error texts:
//   invalid args `key` for command `name`: <reason>
//   state not managed for field `field` on command `name`. You must call `.manage()` before using this command
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "common/json/decode.h"
#include "common/json/document.h"
#include "common/runtime.h"
#include "platform/dialogs.h"
#include "shell/program_services.h"

namespace vanto {

// What command bodies may use besides the program's services.
struct CommandEnv {
  Runtime& runtime;
  GuiThread& gui;
  Dialogs& dialogs;
  const ProgramServices& services;
};

// A member of ProgramServices holding a T.
template <class T>
using ServiceMember = std::shared_ptr<T> ProgramServices::*;

// One call's inputs.
class Invocation {
 public:
  // `payload` is the argument object as JSON text, or nothing for a raw
  // bytes payload (which no command accepts).
  Invocation(const CommandEnv& env, std::string command, const std::optional<std::string>& payload);
  // Arguments already parsed: the value at token `args` of `doc`, or none.
  Invocation(const CommandEnv& env, std::string command, std::shared_ptr<const json::Document> doc,
             std::optional<std::uint32_t> args);

  const std::string& command() const noexcept { return command_; }
  const CommandEnv& env() const noexcept { return env_; }

  // The argument `key`, read as a T; missing is an error.
  template <class T>
  std::expected<T, std::string> required(std::string_view key) const;
  // The argument `key`, read as a T; missing or null is nothing.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const;
  // The service in `member`, named `field` in the command; an empty member
  // is the state-not-managed error.
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> state(ServiceMember<T> member, std::string_view field) const;

  std::string invalid_args(std::string_view key, std::string_view reason) const;
  std::string state_not_managed(std::string_view field) const;

 private:
  std::optional<json::Node> find(std::string_view key) const;
  template <class T>
  std::expected<T, std::string> read(std::string_view key, json::Node n) const;

  const CommandEnv& env_;
  std::string command_;
  bool bytes_ = false;
  std::shared_ptr<const json::Document> doc_;  // shared so that an invocation can move into a task
  std::uint32_t root_ = 0;                     // the argument object's token in doc_
  bool object_ = false;
};

// ---- inputs a command declares ----

template <class T>
struct Ref {  // a service, as T&
  using value_type = std::reference_wrapper<T>;
  ServiceMember<T> member;
  std::string_view field;
};
template <class T>
Ref(std::shared_ptr<T> ProgramServices::*, std::string_view) -> Ref<T>;
template <class T>
struct Shared {  // a service, as std::shared_ptr<T>
  using value_type = std::shared_ptr<T>;
  ServiceMember<T> member;
  std::string_view field;
};
template <class T>
Shared(std::shared_ptr<T> ProgramServices::*, std::string_view) -> Shared<T>;
template <class T>
struct Arg {  // a required argument
  using value_type = T;
  std::string_view key;
};
template <class T>
struct Opt {  // an optional argument
  using value_type = std::optional<T>;
  std::string_view key;
};
struct EnvInput {  // the runtime, GUI thread, dialogs and services
  using value_type = std::reference_wrapper<const CommandEnv>;
};
// The state of a subsystem this build does not have: always the missing-state text.
struct Missing {
  using value_type = std::monostate;
  std::string_view field;
};

template <class T>
std::expected<std::reference_wrapper<T>, std::string> read_input(const Invocation& in, const Ref<T>& r) {
  auto s = in.state(r.member, r.field);
  if (!s) return std::unexpected(s.error());
  return std::ref(**s);
}
template <class T>
std::expected<std::shared_ptr<T>, std::string> read_input(const Invocation& in, const Shared<T>& r) {
  return in.state(r.member, r.field);
}
template <class T>
std::expected<T, std::string> read_input(const Invocation& in, const Arg<T>& a) {
  return in.template required<T>(a.key);
}
template <class T>
std::expected<std::optional<T>, std::string> read_input(const Invocation& in, const Opt<T>& a) {
  return in.template optional<T>(a.key);
}
inline std::expected<std::reference_wrapper<const CommandEnv>, std::string> read_input(const Invocation& in,
                                                                                       const EnvInput&) {
  return std::cref(in.env());
}
inline std::expected<std::monostate, std::string> read_input(const Invocation& in, const Missing& m) {
  return std::unexpected(in.state_not_managed(m.field));
}

// Reads the inputs in order; the first failure is the call's error and no
// later input is read.
template <class... Done>
std::expected<std::tuple<Done...>, std::string> read_inputs_from(const Invocation&, std::tuple<Done...>&& done) {
  return std::move(done);
}
template <class... Done, class First, class... Rest>
std::expected<std::tuple<Done..., typename First::value_type, typename Rest::value_type...>, std::string>
read_inputs_from(const Invocation& in, std::tuple<Done...>&& done, const First& first, const Rest&... rest) {
  auto value = read_input(in, first);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_inputs_from(
      in, std::tuple_cat(std::move(done), std::tuple<typename First::value_type>(std::move(*value))), rest...);
}
template <class... Inputs>
std::expected<std::tuple<typename Inputs::value_type...>, std::string> read_inputs(const Invocation& in,
                                                                                   const Inputs&... inputs) {
  return read_inputs_from(in, std::tuple<>(), inputs...);
}

// ---- implementation ----

template <class T>
std::expected<T, std::string> Invocation::read(std::string_view key, json::Node n) const {
  T value{};
  using json::read_json;  // and the record readers found by argument lookup
  if (auto st = read_json(n, value); !st)
    return std::unexpected(invalid_args(key, json::error_text(st.error(), false)));
  return value;
}

template <class T>
std::expected<T, std::string> Invocation::required(std::string_view key) const {
  if (bytes_) {
    return std::unexpected(invalid_args(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                                 " but the IPC call used a bytes payload"));
  }
  auto n = find(key);
  if (!n)
    return std::unexpected(invalid_args(key, "command " + command_ + " missing required key " + std::string(key)));
  return read<T>(key, *n);
}

template <class T>
std::expected<std::optional<T>, std::string> Invocation::optional(std::string_view key) const {
  if (bytes_) {
    return std::unexpected(invalid_args(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                                 " but the IPC call used a bytes payload"));
  }
  auto n = find(key);
  if (!n || n->is_null()) return std::optional<T>();
  auto v = read<T>(key, *n);
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}

template <class T>
std::expected<std::shared_ptr<T>, std::string> Invocation::state(ServiceMember<T> member,
                                                                 std::string_view field) const {
  std::shared_ptr<T> s = env_.services.*member;
  if (!s) return std::unexpected(state_not_managed(field));
  return s;
}

}  // namespace vanto
