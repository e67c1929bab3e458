// Printing and downloads in the program's own window (WebKitGTK): the page's
// print request is answered here by printing to a PDF file with GTK's
// print-to-file settings, and a page's download lands as a file in the
// download folder, a second one of the same name beside the first.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/json/document.h"
#include "common/json/writer.h"
#include "platform/webview_host.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

// Binary mode keeps \r\n as it is on disk. A file that can't be opened reads as an empty string,
// so callers may poll a path before it exists.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of a PDF as poppler reads it, pages separated by form feeds; the
// ligatures the fonts print ("fi", "fl") read as their letters.
std::string pdf_text(const std::filesystem::path& pdf) {
  std::string out;
  // The path stands in single quotes, so it must not contain one itself. Error output is
  // discarded: if pdftotext is missing or fails, the result is just empty, which the caller has to
  // check.
  const std::string command = "pdftotext -layout '" + pdf.string() + "' - 2>/dev/null";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  for (const auto& [ligature, letters] :
       {std::pair<std::string, std::string>{"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}}) {
    // The search resumes at the same place after a replacement; it still ends, because the plain
    // letters never contain the three-byte ligature.
    for (std::size_t at = 0; (at = out.find(ligature, at)) != std::string::npos;)
      out.replace(at, ligature.size(), letters);
  }
  return out;
}

// Runs a real WebviewHost with stub handlers. The page passes results back through the "report"
// command into reports_, print signals set the flags below, and the tests wait for either by
// turning GTK's main loop with spin.
class PrintWindowTest : public ::testing::Test {
 protected:
  // gtk_init_check returns false without a display, where gtk_init would end the whole process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  PrintWindowTest() {
    WebviewHost::Handlers h;
    h.serve = [](std::string_view path) -> SchemeResponse {
      if (path != "/print.html") return {404, "not found", "text/plain", {}};
      return {200,
              "<!doctype html><meta charset=\"utf-8\"><body><script>" + read_text(VANTO_PRINT_PAGE) + "</script>",
              "text/html",
              {}};
    };
    h.is_command = [](std::string_view key) { return key == "report"; };
    h.check_grant = [](std::string_view, std::string_view, bool) -> std::expected<void, std::string> { return {}; };
    // Each member of the argument object is stored under its own key, so a later report with the
    // same key replaces the earlier one. The call is answered with JSON null even when the
    // arguments don't parse.
    h.invoke = [this](HostCall call) {
      auto v = json::parse(call.args_json());
      if (v && v->is_object()) {
        for (const auto& m : v->as_object()) reports_[std::string(m.key())] = m.value();
      }
      call.resolve(std::string("null"));
    };
    h.app_version = [] { return std::string("9.9.9"); };
    // A subfolder, so that printed.pdf in the parent never shows up when the downloads are listed.
    h.download_folder = [this] { return downloads_.path() / "Downloads"; };
    host_ = std::make_unique<WebviewHost>(std::move(h));
  }

  // Spins the loop until `done` or the limit.
  template <typename Done>
  bool spin(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
      // The iteration doesn't block, so the time limit holds even when no event comes; the short
      // sleep happens only when nothing was dispatched.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked once more, so a condition met in the very last pass still counts.
    return done();
  }

  // Returns at once if the key has already come, or null after the time limit. The pointer stays
  // valid while other keys arrive, since map entries don't move.
  const json::Value* report(const std::string& key) {
    spin([&] { return reports_.contains(key); });
    auto it = reports_.find(key);
    return it == reports_.end() ? nullptr : &it->second;
  }

  void open_page() {
    WindowOptions o;
    o.label = "main";
    o.url = "/print.html";
    o.title = "print";
    o.width = 900;
    o.height = 700;
    ASSERT_TRUE(host_->create_window(o));
    ASSERT_NE(report("ready"), nullptr) << "the page never reported";
  }

  // The view of the host's only window: the print request is answered here.
  WebKitWebView* view() {
    WebKitWebView* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
      if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
    }
    // Frees the list only; the windows still belong to GTK.
    g_list_free(windows);
    return found;
  }

  // Returning TRUE tells WebKit the request is handled, so it opens no print dialog of its own.
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* op, gpointer data) {
    auto* t = static_cast<PrintWindowTest*>(data);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(t->pdf_.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    // WebKit drops its reference once this handler returns.
    g_object_ref(op);
    g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer d) {
                       static_cast<PrintWindowTest*>(d)->printed_ = true;
                       g_object_unref(o);
                     }),
                     t);
    // WebKit emits "finished" after "failed" as well, so the reference is dropped only there;
    // dropping it here too would release it twice.
    g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer d) {
                       static_cast<PrintWindowTest*>(d)->print_error_ = e ? e->message : "failed";
                     }),
                     t);
    ++t->print_requests_;
    webkit_print_operation_print(op);
    return TRUE;
  }

  // Declared first because pdf_ is built from it, and destroyed last, so the folder outlives the
  // host.
  testing::TempDir downloads_;
  std::filesystem::path pdf_ = downloads_.path() / "printed.pdf";
  std::unique_ptr<WebviewHost> host_;
  std::map<std::string, json::Value> reports_;
  bool printed_ = false;
  int print_requests_ = 0;
  std::string print_error_;
};

TEST_F(PrintWindowTest, CtrlPOnThePoolsTabPrintsThePoolSheetsAlone) {
  open_page();
  WebKitWebView* v = view();
  ASSERT_NE(v, nullptr);
  // Connected before the script runs, or the request would go to WebKit's own dialog.
  g_signal_connect(v, "print", G_CALLBACK(&PrintWindowTest::on_print), this);
  host_->evaluate("main", "vantoWindow.print()");
  ASSERT_TRUE(spin([&] { return printed_ || !print_error_.empty(); })) << "no print came";
  ASSERT_TRUE(print_error_.empty()) << print_error_;
  EXPECT_EQ(print_requests_, 1);
  // Every mark is gone once the print returned.
  const json::Value* marks = report("printed");
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(json::to_compact(*marks), "0");

  const std::string text = pdf_text(pdf_);
  ASSERT_FALSE(text.empty()) << "no PDF at " << pdf_;
  std::size_t pages = 0;
  // pdftotext ends the last page with a form feed too, so the count equals the number of pages:
  // one for each of the three pools.
  for (std::size_t at = 0; (at = text.find('\f', at)) != std::string::npos; ++at) ++pages;
  EXPECT_EQ(pages, 3u) << text;
  for (const char* wanted : {"Pool 1", "Pool 2", "Pool 3", " v ", "Referee’s signature", "Fencers’ verification"}) {
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
  }
  // The search is case-sensitive, so "Signature" at a line's end doesn't collide with the wanted
  // "Referee’s signature".
  for (const char* other : {"EDITOR", "TABS", "Table of 32", "Ranking after", "Signature\n"}) {
    EXPECT_EQ(text.find(other), std::string::npos) << other << "\n" << text;
  }
}

TEST_F(PrintWindowTest, ADownloadLandsAsAFileAndASecondOneBesideIt) {
  open_page();
  const auto folder = downloads_.path() / "Downloads";
  // The doubled backslashes leave \r\n for JavaScript to interpret, so the file receives real
  // line-end bytes.
  host_->evaluate("main", "vantoWindow.download('senior-mens-epee.csv', 'Place,Name\\r\\n1,Ada\\r\\n')");
  ASSERT_TRUE(spin([&] { return std::filesystem::exists(folder / "senior-mens-epee.csv"); }));
  // Starts only once the first file exists, since the number in the second name depends on finding
  // the plain name taken.
  host_->evaluate("main", "vantoWindow.download('senior-mens-epee.csv', 'Place,Name\\r\\n1,Bo\\r\\n')");
  ASSERT_TRUE(spin([&] { return std::filesystem::exists(folder / "senior-mens-epee (1).csv"); }));
  // WebKit may show the file before its bytes are all in.
  spin([&] { return read_text(folder / "senior-mens-epee (1).csv") == "Place,Name\r\n1,Bo\r\n"; });
  // Still Ada: the second download must not have overwritten the first.
  EXPECT_EQ(read_text(folder / "senior-mens-epee.csv"), "Place,Name\r\n1,Ada\r\n");
  EXPECT_EQ(read_text(folder / "senior-mens-epee (1).csv"), "Place,Name\r\n1,Bo\r\n");
  // The whole folder is compared, so a leftover partial file would fail here. The numbered name
  // sorts first because a space is below a dot.
  EXPECT_EQ(testing::list_names(folder),
            (std::vector<std::string>{"senior-mens-epee (1).csv", "senior-mens-epee.csv"}));
}

}  // namespace
}  // namespace vanto
