// A generic JSON value.
//
// Numbers keep their kind: a signed 64-bit integer, an unsigned 64-bit
// integer or a double, so 3 and 3.0 stay different values and write back
// differently. Objects keep their members sorted by the bytes of their keys
// (compared as unsigned), with each key at most once; that order is the
// order every writer emits, which makes the compact text of a value its
// canonical text.
//
// A Value is 16 bytes: strings of up to 14 bytes live inline, longer
// strings, arrays and objects on the heap. Competition logs hold millions of
// small values, so the size matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vanto::json {

enum class Kind : std::uint8_t { null, boolean, int64, uint64, double_, string, array, object };

class Object;
class Value;
using Array = std::vector<Value>;

class Value {
 public:
  Value() noexcept { set_kind(Rep::null); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept;
  Value(int v) noexcept : Value(static_cast<long long>(v)) {}
  Value(long v) noexcept : Value(static_cast<long long>(v)) {}
  Value(long long v) noexcept;
  Value(unsigned v) noexcept : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long v) noexcept : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long long v) noexcept;
  Value(double d) noexcept;
  Value(std::string_view s);
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(Array a);
  Value(Object o);
  // Guards against pointers silently becoming booleans.
  Value(const void*) = delete;

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind() const noexcept;
  bool is_null() const noexcept { return rep() == Rep::null; }
  bool is_bool() const noexcept { return rep() == Rep::boolean; }
  bool is_int64() const noexcept { return rep() == Rep::int64; }
  bool is_uint64() const noexcept { return rep() == Rep::uint64; }
  bool is_double() const noexcept { return rep() == Rep::double_; }
  bool is_integer() const noexcept { return is_int64() || is_uint64(); }
  bool is_number() const noexcept { return is_integer() || is_double(); }
  bool is_string() const noexcept { return rep() == Rep::small_string || rep() == Rep::heap_string; }
  bool is_array() const noexcept { return rep() == Rep::array; }
  bool is_object() const noexcept { return rep() == Rep::object; }

  // Accessors; the value must be of the kind asked for (asserted).
  bool as_bool() const noexcept;
  std::int64_t as_int64() const noexcept;
  std::uint64_t as_uint64() const noexcept;
  double as_double() const noexcept;
  std::string_view as_string() const noexcept;
  const Array& as_array() const noexcept;
  Array& as_array() noexcept;
  const Object& as_object() const noexcept;
  Object& as_object() noexcept;

  // The member `key` when this is an object that has it, else nullptr.
  const Value* find(std::string_view key) const noexcept;

  // Same kind and same content. Integers compare by their mathematical
  // value across the two integer kinds; an integer never equals a double.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  enum class Rep : std::uint8_t {
    null,
    boolean,
    int64,
    uint64,
    double_,
    small_string,
    heap_string,
    array,
    object,
  };
  static constexpr std::size_t kSmallCapacity = 14;

  Rep rep() const noexcept { return static_cast<Rep>(bytes_[15]); }
  void set_kind(Rep r) noexcept { bytes_[15] = static_cast<unsigned char>(r); }
  template <class T>
  T load() const noexcept;
  template <class T>
  void store(T v) noexcept;
  void destroy() noexcept;
  void init_string(std::string_view s);

  // Bytes 0..14 hold the payload (inline string: 14 bytes and its length at
  // byte 14; heap string: pointer and 32-bit size; otherwise 8 bytes), byte
  // 15 the representation.
  alignas(8) unsigned char bytes_[16];
};

// A JSON object: members sorted by key bytes, keys unique.
class Object {
 public:
  class Member {
   public:
    Member(std::string_view key, Value value) : key_(key), value_(std::move(value)) {}
    std::string_view key() const noexcept { return key_.as_string(); }
    const Value& value() const noexcept { return value_; }
    Value& value() noexcept { return value_; }

   private:
    Value key_;  // always a string
    Value value_;
  };
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  Object() = default;
  // Later duplicates of a key replace earlier ones.
  Object(std::initializer_list<std::pair<std::string_view, Value>> members);
  // Sorts members given in any order; for a repeated key the last one wins.
  static Object from_members(std::vector<Member> members);

  std::size_t size() const noexcept { return members_.size(); }
  bool empty() const noexcept { return members_.empty(); }
  const_iterator begin() const noexcept { return members_.begin(); }
  const_iterator end() const noexcept { return members_.end(); }
  iterator begin() noexcept { return members_.begin(); }
  iterator end() noexcept { return members_.end(); }

  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  // The member `key`, inserted as null when absent.
  Value& operator[](std::string_view key);
  void insert_or_assign(std::string_view key, Value value);
  // Returns whether a member was removed.
  bool erase(std::string_view key);

  friend bool operator==(const Object& a, const Object& b) noexcept;

 private:
  std::vector<Member>::const_iterator lower_bound(std::string_view key) const noexcept;
  std::vector<Member> members_;
};

}  // namespace vanto::json
