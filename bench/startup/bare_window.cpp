// The floor of the start-up benchmark: a bare WebKitGTK window of the program's size showing
// one page, with nothing of the program around it (no bridge, no scripts, no tray, no
// services). It trusts the given certificate for "localhost", as the test configuration of
// the program trusts its fixture service.
//   bench_bare_window URL [CERTIFICATE]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// The program's main window.
constexpr int kWidth = 1280;
constexpr int kHeight = 820;

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [CERTIFICATE]\n", argv[0]);
        return 2;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc > 2) {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
        if (!certificate) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error->message);
            g_error_free(error);
            return 1;
        }
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");
        g_object_unref(certificate);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
