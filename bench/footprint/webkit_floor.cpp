// The floor of the footprint benchmark: what WebKitGTK costs on this machine
// before any of our code runs. One window, one web view, one small page held
// in the program; "page ready" goes to stdout when the page says it loaded,
// the same moment the desktop program logs its own line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Floor</title>
<style>body{font-family:sans-serif;margin:24px}li{padding:4px 0}</style></head>
<body><h1>Tasks</h1><ul id="list"></ul>
<script>
  const list = document.getElementById('list');
  for (const title of ['Buy milk', 'Call the plumber', 'Send the invoice']) {
    const li = document.createElement('li');
    li.textContent = title;
    list.appendChild(li);
  }
  addEventListener('load', () => window.webkit.messageHandlers.floor.postMessage('ready'));
</script></body></html>)";

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::fputs("page ready\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_ready), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "floor://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
