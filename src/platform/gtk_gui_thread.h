// The GUI thread of the program: the GTK main loop on the main thread.
#pragma once

#include <functional>

#include "common/runtime.h"

namespace vanto {

class GtkGuiThread : public GuiThread {
 public:
  // Work posted from any thread runs on the default GLib main context, in
  // the order posted.
  void post(std::function<void()> work) override;
  bool is_current() const override;
};

}  // namespace vanto
