// The popup of a select element in the program's windows. WebKit's own popup
// puts option-group labels into GTK markup as they are, so a label holding
// "&" or "<" shows as an empty row (and GTK warns each time); this one
// escapes them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vanto {

// The web view's "show-option-menu" handler: builds the menu, pops it up
// under `rect` and answers TRUE (WebKit shows nothing of its own). The menu
// owns its state and goes when the page or the user closes it.
gboolean show_option_popup(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event, GdkRectangle* rect,
                           gpointer unused);

}  // namespace vanto
