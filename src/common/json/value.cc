/*
 * Stores a JSON value in 16 bytes, where the last byte is a tag telling how the others are read,
 * and keeps the members of an object in a sorted vector. Constructors write a payload and its tag;
 * copying, destruction and the accessors then go by that tag. A value owns its heap block: copying
 * clones it with everything nested inside, while moving hands over the bytes and leaves null
 * behind. Object lookup, insertion and comparison depend on the key order that from_members()
 * establishes and operator[] preserves.
 */
#include "common/json/value.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vanto::json {

// The code below uses fixed offsets 8, 14 and 15 into the bytes, so a change of size means
// revisiting each of them.
static_assert(sizeof(Value) == 16);

// Copies the payload out with memcpy because reading the byte array through a cast pointer would
// break the aliasing rules. The caller must ask for the type that was stored; nothing here checks
// it.
template <class T>
T Value::load() const noexcept {
  T v;
  std::memcpy(&v, bytes_, sizeof(T));
  return v;
}

// Writes from byte 0 and leaves the tag alone, so callers follow it with set_kind(). The types
// used are 8 bytes wide or less, which keeps byte 8 onwards free for the size of a heap string.
template <class T>
void Value::store(T v) noexcept {
  std::memcpy(bytes_, &v, sizeof(T));
}

Value::Value(bool b) noexcept {
  // Widened to 8 bytes because as_bool() reads back a full 64-bit integer.
  store<std::uint64_t>(b ? 1 : 0);
  set_kind(Rep::boolean);
}

Value::Value(long long v) noexcept {
  store<std::int64_t>(v);
  set_kind(Rep::int64);
}

Value::Value(unsigned long long v) noexcept {
  store<std::uint64_t>(v);
  set_kind(Rep::uint64);
}

Value::Value(double d) noexcept {
  store<double>(d);
  set_kind(Rep::double_);
}

Value::Value(std::string_view s) { init_string(s); }

// Sets up the bytes without freeing an earlier payload, so it is only for values under
// construction. 14 bytes still fit inline; a string of 15 goes to the heap.
void Value::init_string(std::string_view s) {
  if (s.size() <= kSmallCapacity) {
    // Inline strings get no terminating zero: with 14 characters the next byte is already the
    // length.
    std::memcpy(bytes_, s.data(), s.size());
    bytes_[14] = static_cast<unsigned char>(s.size());
    set_kind(Rep::small_string);
    return;
  }
  // The size is kept in 32 bits, so a longer string would be silently truncated by the cast below.
  if (s.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("JSON string too long");
  }
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  store<char*>(p);
  const auto size = static_cast<std::uint32_t>(s.size());
  std::memcpy(bytes_ + 8, &size, sizeof size);
  set_kind(Rep::heap_string);
}

Value::Value(Array a) {
  store<Array*>(new Array(std::move(a)));
  set_kind(Rep::array);
}

Value::Value(Object o) {
  store<Object*>(new Object(std::move(o)));
  set_kind(Rep::object);
}

Value::Value(const Value& other) {
  switch (other.rep()) {
    case Rep::heap_string:
      init_string(other.as_string());
      break;
    case Rep::array:
      store<Array*>(new Array(other.as_array()));
      set_kind(Rep::array);
      break;
    case Rep::object:
      store<Object*>(new Object(other.as_object()));
      set_kind(Rep::object);
      break;
    // The remaining kinds, inline strings included, hold no pointer, so their bytes are the whole
    // value.
    default:
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      break;
  }
}

Value::Value(Value&& other) noexcept {
  // Every representation is relocatable byte by byte.
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  // Both values now hold the same pointer, if there is one; turning the source into null leaves a
  // single owner and prevents a double delete.
  other.set_kind(Rep::null);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is finished before the old content is freed. If an allocation throws, this value is
    // unchanged, and assigning an element of this value's own array to it works.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    destroy();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_kind(Rep::null);
  }
  return *this;
}

Value::~Value() { destroy(); }

// Frees the heap block, if any. Deleting an array or object runs the destructors of its elements,
// so nested values are released recursively.
void Value::destroy() noexcept {
  switch (rep()) {
    case Rep::heap_string:
      delete[] load<char*>();
      break;
    case Rep::array:
      delete load<Array*>();
      break;
    case Rep::object:
      delete load<Object*>();
      break;
    default:
      break;
  }
  // Without the null tag, a later destroy() would free the same block again.
  set_kind(Rep::null);
}

Kind Value::kind() const noexcept {
  switch (rep()) {
    case Rep::null:
      return Kind::null;
    case Rep::boolean:
      return Kind::boolean;
    case Rep::int64:
      return Kind::int64;
    case Rep::uint64:
      return Kind::uint64;
    case Rep::double_:
      return Kind::double_;
    // The two storage forms of a string are hidden from callers, who see one kind.
    case Rep::small_string:
    case Rep::heap_string:
      return Kind::string;
    case Rep::array:
      return Kind::array;
    case Rep::object:
      return Kind::object;
  }
  return Kind::null;
}

bool Value::as_bool() const noexcept {
  assert(is_bool());
  return load<std::uint64_t>() != 0;
}

std::int64_t Value::as_int64() const noexcept {
  assert(is_int64());
  return load<std::int64_t>();
}

std::uint64_t Value::as_uint64() const noexcept {
  assert(is_uint64());
  return load<std::uint64_t>();
}

double Value::as_double() const noexcept {
  assert(is_double());
  return load<double>();
}

// The view of an inline string points into this Value and ends with it, even when the value is
// moved. The view of a heap string points to the separate block, which a move passes on intact.
std::string_view Value::as_string() const noexcept {
  assert(is_string());
  if (rep() == Rep::small_string) {
    return {reinterpret_cast<const char*>(bytes_), bytes_[14]};
  }
  std::uint32_t size;
  std::memcpy(&size, bytes_ + 8, sizeof size);
  return {load<char*>(), size};
}

const Array& Value::as_array() const noexcept {
  assert(is_array());
  return *load<Array*>();
}

Array& Value::as_array() noexcept {
  assert(is_array());
  return *load<Array*>();
}

const Object& Value::as_object() const noexcept {
  assert(is_object());
  return *load<Object*>();
}

Object& Value::as_object() noexcept {
  assert(is_object());
  return *load<Object*>();
}

const Value* Value::find(std::string_view key) const noexcept { return is_object() ? as_object().find(key) : nullptr; }

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.is_integer() && b.is_integer()) {
    if (a.is_int64() && b.is_int64()) return a.as_int64() == b.as_int64();
    if (a.is_uint64() && b.is_uint64()) return a.as_uint64() == b.as_uint64();
    const Value& s = a.is_int64() ? a : b;  // the signed one
    const Value& u = a.is_int64() ? b : a;
    // The sign test must come first: cast to unsigned, -1 becomes 18446744073709551615 and would
    // equal that unsigned value.
    return s.as_int64() >= 0 && static_cast<std::uint64_t>(s.as_int64()) == u.as_uint64();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.as_bool() == b.as_bool();
    case Kind::double_:
      // Plain floating-point comparison: NaN is unequal to itself, and 0.0 equals -0.0.
      return a.as_double() == b.as_double();
    case Kind::string:
      return a.as_string() == b.as_string();
    case Kind::array:
      return a.as_array() == b.as_array();
    case Kind::object:
      return a.as_object() == b.as_object();
    // Only the integer kinds are left, and pairs of those were settled above.
    default:
      return false;
  }
}

// ---- Object ----

Object::Object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  std::vector<Member> list;
  list.reserve(members.size());
  // Elements of an initializer list are const, so each value is copied here, not moved.
  for (const auto& [k, v] : members) list.emplace_back(k, v);
  *this = from_members(std::move(list));
}

Object Object::from_members(std::vector<Member> members) {
  // Stability matters: equal keys stay in the order given, so the last of a run is the last one
  // supplied.
  std::stable_sort(members.begin(), members.end(), [](const Member& x, const Member& y) { return x.key() < y.key(); });
  // Keep the last of each run of equal keys.
  std::size_t out = 0;
  // Compacts in place. Given b:1, a:2, b:3, sorting yields a:2, b:1, b:3; a stays at 0, b:1 is
  // skipped, b:3 moves to 1, and the tail from 2 is erased. Since out never passes i, the keys
  // still to be compared have not been moved from.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key() == members[i].key()) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(out), members.end());
  Object o;
  o.members_ = std::move(members);
  return o;
}

// Binary search for the first member whose key is not less than the one given. That may be a
// different key or the end, so callers check both.
std::vector<Object::Member>::const_iterator Object::lower_bound(std::string_view key) const noexcept {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return m.key() < k; });
}

const Value* Object::find(std::string_view key) const noexcept {
  auto it = lower_bound(key);
  return it != members_.end() && it->key() == key ? &it->value() : nullptr;
}

Value* Object::find(std::string_view key) noexcept { return const_cast<Value*>(std::as_const(*this).find(key)); }

Value& Object::operator[](std::string_view key) {
  auto it = lower_bound(key);
  if (it != members_.end() && it->key() == key) {
    // The iterator is const, so the position is turned into an index to reach the mutable value.
    return members_[static_cast<std::size_t>(it - members_.begin())].value();
  }
  // Inserting at the lower bound keeps the keys sorted. The vector may shift or reallocate, which
  // invalidates references to members obtained earlier.
  return members_.emplace(it, key, Value())->value();
}

void Object::insert_or_assign(std::string_view key, Value value) { (*this)[key] = std::move(value); }

bool Object::erase(std::string_view key) {
  auto it = lower_bound(key);
  if (it == members_.end() || it->key() != key) return false;
  members_.erase(it);
  return true;
}

bool operator==(const Object& a, const Object& b) noexcept {
  if (a.size() != b.size()) return false;
  // Sorted unique keys let equal objects be compared position by position, whatever order their
  // members were added in.
  for (std::size_t i = 0; i < a.members_.size(); ++i) {
    if (a.members_[i].key() != b.members_[i].key()) return false;
    if (!(a.members_[i].value() == b.members_[i].value())) return false;
  }
  return true;
}

}  // namespace vanto::json
