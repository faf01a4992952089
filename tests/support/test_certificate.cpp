/*
 * Makes a self-signed elliptic-curve certificate and an unencrypted key by running the openssl
 * command through g_spawn_sync. Host names that could leave the target folder or alter the -subj
 * value are refused first. The subjectAltName list depends on the name: an address GIO can parse
 * becomes an IP entry, anything else a DNS entry.
 */
#include "support/test_certificate.hpp"

#include <gio/gio.h>

#include <vector>

#include "base/gerror.hpp"

namespace testsupport {

namespace {

// GIO parses both IPv4 and IPv6 text; the parsed object is only used as a yes or no answer and
// released at once.
bool is_ip_address(const std::string& text) {
    GInetAddress* address = g_inet_address_new_from_string(text.c_str());
    if (!address)
        return false;
    g_object_unref(address);
    return true;
}

std::string subject_alt_names(const std::string& host_name) {
    if (host_name == "localhost")
        return "DNS:localhost,IP:127.0.0.1,IP:::1";
    return (is_ip_address(host_name) ? "IP:" : "DNS:") + host_name;
}

}  // namespace

platform::Result<CertificateFiles> make_test_certificate(const std::filesystem::path& dir,
                                                         const std::string& host_name) {
    // The name becomes part of two file names and of an openssl argument; refuse anything
    // that could step out of `dir` or change the subject's form.
    if (host_name.empty() || host_name.find_first_of("/,=\\ \t\n") != std::string::npos ||
        host_name.starts_with("."))
        return platform::fail("not a plain host name: " + host_name);

    // The paths are fixed before openssl runs and name real files only once it has succeeded.
    CertificateFiles files{dir / (host_name + ".pem"), dir / (host_name + ".key")};
    const std::string subject = "/CN=" + host_name;
    const std::string alt_names = "subjectAltName=" + subject_alt_names(host_name);
    std::vector<std::string> args = {"openssl",
                                     "req",
                                     "-x509",
                                     "-newkey",
                                     "ec",
                                     "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1",
                                     "-nodes",
                                     "-days",
                                     "30",
                                     "-subj",
                                     subject,
                                     "-addext",
                                     alt_names,
                                     "-keyout",
                                     files.key.string(),
                                     "-out",
                                     files.certificate.string()};
    // argv points into the strings of args, so args must outlive the spawn and must not change
    // size after this loop.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    gchar* standard_error = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    // openssl is looked up through PATH, stdout is discarded and stderr captured; a false return
    // here means the process could not be started at all.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                      nullptr, nullptr, &standard_error, &wait_status, &error))
        return std::unexpected(platform::take_gerror(error));
    std::string diagnostics = standard_error ? standard_error : "";
    g_free(standard_error);
    // A process that started but exited non-zero or died lands here, with openssl's stderr
    // appended so the cause shows in the test output.
    if (!g_spawn_check_wait_status(wait_status, &error)) {
        platform::Error failure = platform::take_gerror(error);
        return platform::fail("openssl could not make a certificate for " + host_name + ": " +
                              failure.message + "\n" + diagnostics);
    }
    return files;
}

}  // namespace testsupport
