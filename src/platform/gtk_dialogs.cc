/*
 * Shows GTK file choosers and message boxes without blocking the caller. Each dialog moves `done`
 * to the heap and passes it to its "response" handler, which calls it, deletes it and then
 * releases the dialog. The file dialogs differ only in how they set up the chooser and share
 * run_chooser for the rest.
 */
#include "platform/gtk_dialogs.h"

#include <string>

namespace vanto {
namespace {

void add_filter(GtkFileChooser* chooser, const DialogFilter& filter) {
  // A GTK filter without patterns matches no file, so an empty extension list must add no filter
  // at all.
  if (filter.extensions.empty()) return;
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, filter.name.c_str());
  for (const std::string& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
  gtk_file_chooser_add_filter(chooser, f);  // takes the filter
}

// The chosen location: a local path, or the URI of a file elsewhere.
DialogAnswer chosen(GtkFileChooser* chooser) {
  // Null when the choice has no local path, and then the URI is tried. GTK allocates either string
  // for the caller, hence the copy and g_free.
  if (char* path = gtk_file_chooser_get_filename(chooser)) {
    std::string out(path);
    g_free(path);
    return out;
  }
  if (char* uri = gtk_file_chooser_get_uri(chooser)) {
    std::string out(uri);
    g_free(uri);
    return out;
  }
  return std::nullopt;
}

// Takes over the caller's reference to `native`. No parent holds the chooser, so that reference
// keeps it alive until the response handler drops it.
void run_chooser(GtkFileChooserNative* native, DialogDone done) {
  // A C signal handler cannot capture, so the callback travels as the data pointer.
  auto* callback = new DialogDone(std::move(done));
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* cb = static_cast<DialogDone*>(data);
                     DialogAnswer answer;
                     // Cancelling or closing the chooser leaves the answer empty, which callers
                     // read as cancelled.
                     if (response == GTK_RESPONSE_ACCEPT) answer = chosen(GTK_FILE_CHOOSER(dialog));
                     (*cb)(std::move(answer));
                     delete cb;
                     g_object_unref(dialog);
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

void GtkDialogs::save_file(const DialogFilter& filter, const std::string& default_name, DialogDone done) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  add_filter(chooser, filter);
  run_chooser(native, std::move(done));
}

void GtkDialogs::open_file(const DialogFilter& filter, DialogDone done) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  add_filter(GTK_FILE_CHOOSER(native), filter);
  run_chooser(native, std::move(done));
}

void GtkDialogs::pick_folder(DialogDone done) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  run_chooser(native, std::move(done));
}

void GtkDialogs::message(GtkWindow* parent, std::string_view title, std::string_view text, bool warning,
                         std::string_view ok_label, std::string_view cancel_label, std::function<void(bool)> done) {
  // The message argument is a printf format; passing the text through "%s" keeps a "%" in it
  // literal.
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_NONE, "%s", std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(d), std::string(title).c_str());
  if (!cancel_label.empty())
    gtk_dialog_add_button(GTK_DIALOG(d), std::string(cancel_label).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), std::string(ok_label.empty() ? "OK" : ok_label).c_str(), GTK_RESPONSE_OK);
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     // Closing the window arrives here as a different response than OK and so
                     // answers false, like the cancel button.
                     auto* cb = static_cast<std::function<void(bool)>*>(data);
                     (*cb)(response == GTK_RESPONSE_OK);
                     delete cb;
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                   }),
                   callback);
  gtk_widget_show(d);
}

}  // namespace vanto
