#include "platform/gtk_gui_thread.h"

#include <glib.h>

namespace vanto {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void GtkGuiThread::post(std::function<void()> work) {
  // An idle source keeps the order of posting, from any thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), destroy);
}

bool GtkGuiThread::is_current() const { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace vanto
