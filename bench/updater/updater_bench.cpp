// Measures the update service on a 256 MiB package: signature verification beside the
// minisign tool on the same file, and peak resident memory while the package is downloaded
// from a loopback HTTPS service, with and without Content-Length, as a ratio to its size:
// of the downloading process, and of the HTTP helper that it starts for the request.
// Prints; asserts nothing.
//
//   updater_bench [size in MiB, default 256]
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/https_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificate.hpp"
#include "updater/updater.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int run(const std::vector<std::string>& argv, const fs::path& output = "/dev/null") {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Kilobytes from /proc/self/status: VmHWM (peak) or VmRSS (now).
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field))
            return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The download, in a process of its own so that the service's pages do not count.
int download_client(char** argv) {
    platform::updater::UpdateRelease release;
    release.download_url = argv[2];
    release.request.ca_file = argv[3];
    release.request.user_agent = "updater-bench/1.0";
    release.pubkey = read_file(argv[4]);
    release.signature = read_file(argv[5]);
    release.version = "1.4.0";
    const long before = status_kib("VmRSS:");
    const auto start = Clock::now();
    auto bytes = platform::updater::download_update(release);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!bytes) {
        std::fprintf(stderr, "download failed: %s\n", bytes.error().message.c_str());
        return 1;
    }
    // The helper has been reaped: its peak is the largest of this process's children.
    rusage helpers{};
    getrusage(RUSAGE_CHILDREN, &helpers);
    std::printf("%ld %ld %zu %.3f %ld\n", before, status_kib("VmHWM:"), bytes->size(), seconds,
                helpers.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string(argv[1]) == "--download-client")
        return download_client(argv);
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const std::size_t size = mib << 20;
    if (sodium_init() < 0)
        return 1;

    testsupport::TempDir dir("updater-bench");
    const fs::path package = dir / "package.AppImage";
    {
        std::string bytes(size, '\0');
        randombytes_buf(bytes.data(), bytes.size());
        std::ofstream(package, std::ios::binary) << bytes;
    }
    if (run({"minisign", "-G", "-W", "-f", "-p", (dir / "key.pub").string(), "-s",
             (dir / "key.sec").string()}) != 0 ||
        run({"minisign", "-S", "-s", (dir / "key.sec").string(), "-m", package.string(), "-t",
             "version:1.4.0"}) != 0) {
        std::fprintf(stderr, "minisign could not sign the package\n");
        return 1;
    }
    const std::string pubkey = base64(read_file(dir / "key.pub"));
    const std::string signature = base64(read_file(package.string() + ".minisig"));
    std::ofstream(dir / "pubkey.b64") << pubkey;
    std::ofstream(dir / "signature.b64") << signature;

    // Verification: the package in memory, as the service holds it, against minisign -V on
    // the same file (already in the page cache), five runs each.
    const std::string bytes = read_file(package);
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    std::vector<double> ours, tool;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        auto verified = platform::updater::verify_update_package(
            view, signature, pubkey, "1.4.0", platform::updater::SignedVersion::optional);
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!verified) {
            std::fprintf(stderr, "verification failed: %s\n", verified.error().message.c_str());
            return 1;
        }
        start = Clock::now();
        if (run({"minisign", "-V", "-q", "-p", (dir / "key.pub").string(), "-m",
                 package.string()}) != 0) {
            std::fprintf(stderr, "minisign -V failed\n");
            return 1;
        }
        tool.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double mb = static_cast<double>(size) / (1 << 20);
    std::printf("verification of %zu MiB (median of 5):\n", mib);
    std::printf("  update service: %.3f s  %.0f MiB/s\n", median(ours), mb / median(ours));
    std::printf("  minisign -V:    %.3f s  %.0f MiB/s\n", median(tool), mb / median(tool));

    // Download: a loopback HTTPS service serves the file from a mapping; a child process
    // downloads and verifies it and reports its resident memory.
    auto cert = testsupport::make_test_certificate(dir.path(), "localhost");
    if (!cert) {
        std::fprintf(stderr, "%s\n", cert.error().message.c_str());
        return 1;
    }
    testsupport::HttpsFixtureOptions options;
    options.port = 0;
    options.certificate = cert->certificate;
    options.key = cert->key;
    auto service = testsupport::HttpsFixture::create(options);
    auto body = testsupport::HttpBody::from_file(package);
    if (!service || !body) {
        std::fprintf(stderr, "could not start the loopback service\n");
        return 1;
    }
    (*service)->set_route("/package", testsupport::HttpResponse::bytes(*body));
    // The same bytes without Content-Length: the body ends when the connection closes.
    testsupport::HttpResponse streamed = testsupport::HttpResponse::bytes(*body);
    streamed.raw = true;
    (*service)->set_route("/package-streamed", streamed);

    const double package_kib = static_cast<double>(size) / 1024;
    for (const char* path : {"/package", "/package-streamed"}) {
        const fs::path report = dir / "download.txt";
        if (run({"/proc/self/exe", "--download-client", (*service)->origin() + path,
                 cert->certificate.string(), (dir / "pubkey.b64").string(),
                 (dir / "signature.b64").string()},
                report) != 0) {
            std::fprintf(stderr, "the download failed\n");
            return 1;
        }
        long before_kib = 0, peak_kib = 0, helper_kib = 0;
        std::size_t received = 0;
        double seconds = 0;
        if (std::sscanf(read_file(report).c_str(), "%ld %ld %zu %lf %ld", &before_kib, &peak_kib,
                        &received, &seconds, &helper_kib) != 5 ||
            received != size)
            return 1;
        std::printf(
            "download of %zu MiB over loopback HTTPS %s (%.2f s, then verified):\n", mib,
            path == std::string("/package") ? "with Content-Length" : "without Content-Length",
            seconds);
        std::printf("  peak resident memory: %.0f MiB = %.3f x package size\n", peak_kib / 1024.0,
                    peak_kib / package_kib);
        std::printf("  peak above the process's resident memory before the download: %.3f x\n",
                    (peak_kib - before_kib) / package_kib);
        std::printf("  the HTTP helper's peak resident memory: %.1f MiB\n", helper_kib / 1024.0);
    }
    return 0;
}
