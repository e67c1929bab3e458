// The native dialogs on GTK: file choosers (GtkFileChooserNative, which
// also serves desktop portals) and message dialogs.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "platform/dialogs.h"

namespace vanto {

class GtkDialogs : public Dialogs {
 public:
  void save_file(const DialogFilter& filter, const std::string& default_name, DialogDone done) override;
  void open_file(const DialogFilter& filter, DialogDone done) override;
  void pick_folder(DialogDone done) override;
  void message(const MessageDialog& dialog, std::function<void(bool)> done) override {
    message(nullptr, dialog.title, dialog.text, dialog.warning, dialog.ok_label, dialog.cancel_label, std::move(done));
  }

  // A message with one or two buttons; `done(true)` for the first. With an
  // empty cancel label only the first button is shown.
  void message(GtkWindow* parent, std::string_view title, std::string_view text, bool warning,
               std::string_view ok_label, std::string_view cancel_label, std::function<void(bool)> done);
};

}  // namespace vanto
