// The application's managed states (the managers), kept by type and handed
// to commands by shared reference.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vanto {

class StateRegistry {
 public:
  // Registers a state; a second registration of the same type replaces nothing.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }

  // The registered state of type T, or null when it was never registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;  // guarded by mutex_
};

}  // namespace vanto
