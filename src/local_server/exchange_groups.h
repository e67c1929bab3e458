// Lets log exchanges that arrive together share one append and one sync.
// A caller queues its item; when no group is running it runs every item
// queued so far as one group, else it waits until a group has run its item
// or until it may run the next group itself. Under load the items queued
// while one group syncs make up the next group; alone, a group is just the
// caller's own item.
//
// Thread-safe. Callers block (the runtime's blocking pool); `run_group` is
// called without this object's lock held.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace vanto {

class ExchangeGroups {
 public:
  struct Item {
    bool done = false;    // guarded by the groups' mutex
    bool failed = false;  // run_group threw before giving this item its result
  };

  // Returns once `mine` has been run in a group; `run_group(std::vector<Item*>&)`
  // gives each item its result.
  template <class RunGroup>
  void run(Item& mine, RunGroup&& run_group) {
    std::unique_lock lock(mutex_);
    queue_.push_back(&mine);
    while (!mine.done) {
      if (running_) {
        finished_.wait(lock);
        continue;
      }
      // Not done and no group running: `mine` is still queued.
      running_ = true;
      std::vector<Item*> group;
      group.swap(queue_);
      lock.unlock();
      bool threw = false;
      try {
        run_group(group);
      } catch (...) {
        threw = true;
      }
      lock.lock();
      for (Item* item : group) {
        item->failed = threw;
        item->done = true;
      }
      running_ = false;
      finished_.notify_all();
    }
  }

  // Items waiting for a group to take them.
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<Item*> queue_;  // guarded by mutex_
  bool running_ = false;      // guarded by mutex_
};

}  // namespace vanto
