// Start-up time (exec to the start page's load event, as the fixture service receives the
// page's report) and resident memory once idle (the program and its web engine processes),
// for the program and for WebKitGTK's MiniBrowser on the same page, in alternating runs.
// Prints the medians and their ratios. Run under a display and a session bus:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bench_startup [options]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/https_fixture.hpp"
#include "support/process_memory.hpp"
#include "support/program_run.hpp"
#include "support/status_notifier_watcher_double.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificate.hpp"
#include "support/test_settings.hpp"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;

struct Settings {
    int runs = 7;
    std::chrono::milliseconds idle = 3s;
    std::filesystem::path minibrowser = BRIVAN_MINIBROWSER;
};

struct Sample {
    double startup_ms = 0;
    double pss_mib = 0;
    double rss_mib = 0;
    double processes = 0;
    double idle_cpu_percent = 0;                       // of one core, over the idle wait
    std::map<std::string, double> rss_mib_by_process;  // where the memory is
};

struct Subject {
    std::string name;
    ProgramOptions options;
    std::vector<Sample> samples;
};

constexpr double kMiB = 1024.0 * 1024.0;

bool is_load_report(const HttpRequest& request) {
    return request.path == HttpsFixture::kReportPath && request.method == "POST" &&
           request.body.find(R"("event":"load")") != std::string::npos;
}

std::optional<Sample> measure(HttpsFixture& fixture, const Subject& subject,
                              std::chrono::milliseconds idle) {
    fixture.clear_records();
    const auto begin = std::chrono::steady_clock::now();
    auto run = ProgramRun::start(subject.options);
    if (!run) {
        std::cerr << subject.name << ": " << run.error().message << "\n";
        return std::nullopt;
    }
    auto report = fixture.wait_for_request(is_load_report, 90s);
    if (!report) {
        std::cerr << subject.name << ": the start page never reported its load\n"
                  << (*run)->standard_error() << "\n";
        return std::nullopt;
    }
    Sample sample;
    sample.startup_ms = std::chrono::duration<double, std::milli>(report->received - begin).count();
    const double cpu_before = total_memory(process_tree((*run)->pid())).cpu_seconds;
    std::this_thread::sleep_for(idle);
    const auto tree = process_tree((*run)->pid());
    const MemoryTotal memory = total_memory(tree);
    for (const auto& process : tree)
        sample.rss_mib_by_process[process.pid == (*run)->pid() ? "program" : process.name] +=
            static_cast<double>(process.rss) / kMiB;
    if (idle.count() > 0)
        sample.idle_cpu_percent = 100.0 * (memory.cpu_seconds - cpu_before) /
                                  (static_cast<double>(idle.count()) / 1000.0);
    sample.pss_mib = static_cast<double>(memory.pss) / kMiB;
    sample.rss_mib = static_cast<double>(memory.rss) / kMiB;
    sample.processes = static_cast<double>(memory.processes);
    (*run)->terminate();
    return sample;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double median_of(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> values;
    for (const auto& sample : samples)
        values.push_back(sample.*field);
    return median(values);
}

// The program trusts the certificate at this fixed path alone; CTest makes it before the
// end-to-end tests, and a benchmark run without them makes it here.
bool ensure_fixture_certificate() {
    if (std::filesystem::exists(test_certificate()) &&
        std::filesystem::exists(test_certificate_key()))
        return true;
    TempDir dir("bench-certificate");
    auto files = make_test_certificate(dir.path(), "localhost");
    if (!files) {
        std::cerr << files.error().message << "\n";
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(test_certificate().parent_path(), error);
    std::filesystem::copy_file(files->certificate, test_certificate(),
                               std::filesystem::copy_options::overwrite_existing, error);
    std::filesystem::copy_file(files->key, test_certificate_key(),
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

bool parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) {
            settings.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--idle-seconds" && has_value) {
            settings.idle = std::chrono::milliseconds(
                static_cast<long>(std::max(0.0, std::atof(argv[++i])) * 1000));
        } else if (arg == "--minibrowser" && has_value) {
            settings.minibrowser = argv[++i];
        } else {
            std::cerr << "usage: " << argv[0]
                      << " [--runs N] [--idle-seconds S] [--minibrowser PATH]\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings))
        return 2;
    if (e2e_program().empty() || settings.minibrowser.empty()) {
        std::cerr << "needs the test configuration of the program and MiniBrowser\n";
        return 2;
    }
    if (!ensure_fixture_certificate())
        return 1;
    auto fixture = HttpsFixture::create();
    if (!fixture) {
        std::cerr << fixture.error().message << "\n";
        return 1;
    }
    // A panel's watcher, as on a desktop: the program exports its tray there.
    auto watcher = StatusNotifierWatcherDouble::create();
    if (!watcher) {
        std::cerr << watcher.error().message << "\n";
        return 1;
    }

    const std::string start_url = test_origin() + "/?source=app";
    std::vector<Subject> subjects(2);
    subjects[0].name = "Brivan";
    subjects[1].name = "MiniBrowser";
    subjects[1].options.program = settings.minibrowser;
    subjects[1].options.args = {"--ignore-tls-errors", start_url};

    // One unrecorded round warms the file cache for both.
    for (auto& subject : subjects)
        measure(**fixture, subject, 0ms);
    for (int round = 0; round < settings.runs; ++round) {
        // Alternate the order so neither always runs on the other's leftovers.
        for (int k = 0; k < 2; ++k) {
            Subject& subject = subjects[(round + k) % 2];
            auto sample = measure(**fixture, subject, settings.idle);
            if (!sample)
                return 1;
            subject.samples.push_back(*sample);
            std::fprintf(stderr,
                         "round %d %-11s %7.1f ms  PSS %6.1f MiB  RSS %6.1f MiB  %.0f processes  "
                         "idle CPU %.1f%%\n",
                         round + 1, subject.name.c_str(), sample->startup_ms, sample->pss_mib,
                         sample->rss_mib, sample->processes, sample->idle_cpu_percent);
        }
    }

    const Subject& ours = subjects[0];
    const Subject& reference = subjects[1];
    std::printf(
        "Start-up: exec to the start page's load event. Memory: %.1f s after it, the\n"
        "program and its web engine processes. Medians of %d runs, %s.\n\n",
        static_cast<double>(settings.idle.count()) / 1000.0, settings.runs, start_url.c_str());
    std::printf("%-22s %12s %12s %12s %10s %10s\n", "", "start-up", "PSS", "RSS", "processes",
                "idle CPU");
    for (const Subject* subject : {&ours, &reference}) {
        std::printf("%-22s %9.1f ms %8.1f MiB %8.1f MiB %10.0f %9.1f%%\n", subject->name.c_str(),
                    median_of(subject->samples, &Sample::startup_ms),
                    median_of(subject->samples, &Sample::pss_mib),
                    median_of(subject->samples, &Sample::rss_mib),
                    median_of(subject->samples, &Sample::processes),
                    median_of(subject->samples, &Sample::idle_cpu_percent));
    }
    auto ratio = [&](double Sample::*field) {
        const double base = median_of(reference.samples, field);
        return base > 0 ? median_of(ours.samples, field) / base : 0.0;
    };
    std::printf("%-22s %12.2f %12.2f %12.2f\n", "Brivan / MiniBrowser", ratio(&Sample::startup_ms),
                ratio(&Sample::pss_mib), ratio(&Sample::rss_mib));
    std::printf("\nRSS by process (median, MiB):\n");
    for (const Subject* subject : {&ours, &reference}) {
        std::printf("  %-12s", subject->name.c_str());
        for (const auto& [name, ignored] : subject->samples.front().rss_mib_by_process) {
            std::vector<double> values;
            for (const auto& sample : subject->samples) {
                auto found = sample.rss_mib_by_process.find(name);
                values.push_back(found == sample.rss_mib_by_process.end() ? 0 : found->second);
            }
            std::printf("  %s %.1f", name.c_str(), median(values));
        }
        std::printf("\n");
    }
    return 0;
}
