// Start-up time (exec to the start page's load event, as the fixture service receives the
// page's report) and memory (the program and its web engine processes), for the program,
// for a bare WebKitGTK window of the program's size on the same page (the floor, built
// beside this bench) and for WebKitGTK's MiniBrowser, in rotating order. Memory is sampled
// twice: once idle after the load, and again after the program's first background update
// check has run. Prints the medians and their ratios. Run under a display and a session bus:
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

// Where the program's update check asks; answered "no update" (204), as on most days.
constexpr const char* kManifestPath = "/downloads/desktop/latest.json";

// Defaults that parse() may override; the two executable paths come from build macros, and main()
// refuses to run if either is empty.
struct Settings {
    int runs = 5;
    // Wait after the load before the first memory sample, and the span over which idle CPU is
    // measured; zero skips the CPU figure.
    std::chrono::milliseconds idle = 3s;
    // The program's first check starts 20 s after its set-up, which comes before the load.
    std::chrono::milliseconds after_check = 26s;
    std::filesystem::path minibrowser = BRIVAN_MINIBROWSER;
    std::filesystem::path bare_window = BRIVAN_BARE_WINDOW;
};

// Memory of a process tree at one moment, in MiB.
struct Memory {
    // Totals over the whole process tree, from one total_memory() call.
    double rss = 0;
    double uss = 0;
    double pss = 0;
    // Keyed by process name, so processes sharing a name are summed into one entry.
    std::map<std::string, double> rss_by_process;  // "program" for the root
    std::map<std::string, double> uss_by_process;
};

// Every figure is a double so that median_of() can take any of them through one lambda type.
struct Sample {
    double startup_ms = 0;
    double processes = 0;
    double idle_cpu_percent = 0;  // of one core, over the first idle wait
    Memory loaded;                // `idle` after the load
    Memory checked;               // `after_check` after the load
    bool check_seen = false;      // the program's check reached the service before `checked`
};

// Subjects whose checks_updates is set must have their update check seen by the second sample, or
// main() stops.
struct Subject {
    std::string name;
    ProgramOptions options;
    bool checks_updates = false;
    std::vector<Sample> samples;
};

constexpr double kMiB = 1024.0 * 1024.0;

// The fixture may receive several reports per run; only a POST whose body carries the load event
// counts as the end of start-up.
bool is_load_report(const HttpRequest& request) {
    return request.path == HttpsFixture::kReportPath && request.method == "POST" &&
           request.body.find(R"("event":"load")") != std::string::npos;
}

// Takes one process_tree() snapshot and derives both totals and the per-process split from it;
// total_out hands the caller the same snapshot's process count and CPU seconds.
Memory memory_of(pid_t root, MemoryTotal* total_out = nullptr) {
    const auto tree = process_tree(root);
    const MemoryTotal total = total_memory(tree);
    Memory memory;
    memory.rss = static_cast<double>(total.rss) / kMiB;
    memory.uss = static_cast<double>(total.uss) / kMiB;
    memory.pss = static_cast<double>(total.pss) / kMiB;
    for (const auto& process : tree) {
        const std::string name = process.pid == root ? "program" : process.name;
        memory.rss_by_process[name] += static_cast<double>(process.rss) / kMiB;
        memory.uss_by_process[name] += static_cast<double>(process.uss) / kMiB;
    }
    if (total_out)
        *total_out = total;
    return memory;
}

// Clearing the records first is what lets the waits below see only this run's requests, not a
// previous subject's load report or update check.
std::optional<Sample> measure(HttpsFixture& fixture, const Subject& subject,
                              const Settings& settings, bool warm_up) {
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
    // Measured from before the process is started to the moment the fixture received the report,
    // so exec, engine start-up and page load all count.
    sample.startup_ms = std::chrono::duration<double, std::milli>(report->received - begin).count();
    // Warm-up runs stop at the load: they only fill the file cache and record no memory.
    if (warm_up) {
        (*run)->terminate();
        return sample;
    }
    // CPU is read at the load and again after the idle wait; for example 0.15 s of CPU over a 3 s
    // wait gives 5 % of one core.
    const double cpu_before = total_memory(process_tree((*run)->pid())).cpu_seconds;
    const auto loaded_at = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(loaded_at + settings.idle);
    MemoryTotal total;
    sample.loaded = memory_of((*run)->pid(), &total);
    sample.processes = static_cast<double>(total.processes);
    if (settings.idle.count() > 0)
        sample.idle_cpu_percent = 100.0 * (total.cpu_seconds - cpu_before) /
                                  (static_cast<double>(settings.idle.count()) / 1000.0);
    // Both sleeps are anchored at the load, so with the defaults the second sample falls 26 s
    // after it, 23 s after the first sample.
    std::this_thread::sleep_until(loaded_at + settings.after_check);
    // A zero wait only asks whether the manifest request has already been recorded.
    sample.check_seen = fixture.wait_for_path(kManifestPath, 0ms).has_value();
    sample.checked = memory_of((*run)->pid());
    (*run)->terminate();
    return sample;
}

// Even counts average the two middle values, e.g. {1, 2, 3, 4} gives 2.5; an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Field is any callable that maps a Sample to a double, so one helper serves every column.
template <typename Field>
double median_of(const std::vector<Sample>& samples, Field field) {
    std::vector<double> values;
    for (const auto& sample : samples)
        values.push_back(field(sample));
    return median(values);
}

// The program trusts the certificate at this fixed path alone; CTest makes it before the
// end-to-end tests, and a benchmark run without them makes it here.
bool ensure_fixture_certificate() {
    // Both files must exist; a certificate without its key is made anew, and the copies overwrite
    // what is there.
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

// Accepts fractional seconds and clamps negatives to zero: "2.5" becomes 2500 ms, and text that is
// not a number becomes 0.
std::chrono::milliseconds seconds_argument(const char* text) {
    return std::chrono::milliseconds(static_cast<long>(std::max(0.0, std::atof(text)) * 1000));
}

// Each flag takes the next argument as its value; a flag with nothing after it, or any unknown
// argument, prints the usage and fails.
bool parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) {
            // At least one run is kept, so every subject ends with a sample; print_memory_table()
            // reads the first one.
            settings.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--idle-seconds" && has_value) {
            settings.idle = seconds_argument(argv[++i]);
        } else if (arg == "--after-check-seconds" && has_value) {
            settings.after_check = seconds_argument(argv[++i]);
        } else if (arg == "--minibrowser" && has_value) {
            settings.minibrowser = argv[++i];
        } else {
            std::cerr << "usage: " << argv[0]
                      << " [--runs N] [--idle-seconds S] [--after-check-seconds S]"
                         " [--minibrowser PATH]\n";
            return false;
        }
    }
    // A second sample set earlier than the first would have its sleep_until() return at once, so
    // after_check is raised to idle.
    settings.after_check = std::max(settings.after_check, settings.idle);
    return true;
}

// The member pointer picks which moment of each Sample to read, so the same code prints both
// tables.
void print_memory_table(const std::vector<Subject>& subjects, const char* title,
                        Memory Sample::*moment) {
    std::printf("\n%s\n", title);
    std::printf("%-24s %12s %12s %12s\n", "", "RSS", "USS", "PSS (side)");
    for (const Subject& subject : subjects) {
        std::printf("%-24s %8.1f MiB %8.1f MiB %8.1f MiB\n", subject.name.c_str(),
                    median_of(subject.samples, [&](const Sample& s) { return (s.*moment).rss; }),
                    median_of(subject.samples, [&](const Sample& s) { return (s.*moment).uss; }),
                    median_of(subject.samples, [&](const Sample& s) { return (s.*moment).pss; }));
    }
    // Ratios put subject 0 over each other subject; a zero base prints 0 rather than dividing by
    // it.
    const Subject& ours = subjects[0];
    for (std::size_t k = 1; k < subjects.size(); ++k) {
        auto ratio = [&](double Memory::*field) {
            const double base = median_of(subjects[k].samples,
                                          [&](const Sample& s) { return (s.*moment).*field; });
            const double value =
                median_of(ours.samples, [&](const Sample& s) { return (s.*moment).*field; });
            return base > 0 ? value / base : 0.0;
        };
        const std::string label = ours.name + " / " + subjects[k].name;
        std::printf("%-24s %12.3f %12.3f %12.3f\n", label.c_str(), ratio(&Memory::rss),
                    ratio(&Memory::uss), ratio(&Memory::pss));
    }
    std::printf("by process (median, MiB, RSS / USS):\n");
    for (const Subject& subject : subjects) {
        std::printf("  %-22s", subject.name.c_str());
        // Process names come from the first sample alone; a name missing from a later sample
        // counts as 0 there.
        for (const auto& [name, ignored] : (subject.samples.front().*moment).rss_by_process) {
            auto of = [&](const std::map<std::string, double> Memory::*by) {
                return median_of(subject.samples, [&](const Sample& s) {
                    const auto& map = (s.*moment).*by;
                    auto found = map.find(name);
                    return found == map.end() ? 0.0 : found->second;
                });
            };
            std::printf("  %s %.1f / %.1f", name.c_str(), of(&Memory::rss_by_process),
                        of(&Memory::uss_by_process));
        }
        std::printf("\n");
    }
}

}  // namespace

// Exit code 2 means bad arguments or configuration, 1 a failure while setting up or measuring.
int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings))
        return 2;
    if (e2e_program().empty() || settings.minibrowser.empty() || settings.bare_window.empty()) {
        std::cerr << "needs the test configuration of the program, the bare window and "
                     "MiniBrowser\n";
        return 2;
    }
    if (!ensure_fixture_certificate())
        return 1;
    // The fixture answers the update check's manifest path with 204, i.e. no update, so the check
    // completes without downloading anything.
    auto fixture = HttpsFixture::create();
    if (!fixture) {
        std::cerr << fixture.error().message << "\n";
        return 1;
    }
    (*fixture)->set_route(kManifestPath, HttpResponse::status_only(204));
    // A panel's watcher, as on a desktop: the program exports its tray there.
    auto watcher = StatusNotifierWatcherDouble::create();
    if (!watcher) {
        std::cerr << watcher.error().message << "\n";
        return 1;
    }

    // All three subjects load the same start page, which reports its load to the fixture.
    const std::string start_url = test_origin() + "/?source=app";
    // Index 0 must be the program: the ratios in print_memory_table() divide by the others against
    // it.
    std::vector<Subject> subjects(3);
    subjects[0].name = "Brivan";
    subjects[0].checks_updates = true;
    subjects[1].name = "bare window";
    subjects[1].options.program = settings.bare_window;
    // Matches the bare window's usage, URL then certificate, so it trusts the fixture's
    // certificate as the program does.
    subjects[1].options.args = {start_url, test_certificate().string()};
    subjects[2].name = "MiniBrowser";
    subjects[2].options.program = settings.minibrowser;
    // MiniBrowser gets no certificate and is told to ignore TLS errors instead.
    subjects[2].options.args = {"--ignore-tls-errors", start_url};

    // One unrecorded round warms the file cache for all.
    for (auto& subject : subjects)
        measure(**fixture, subject, settings, true);
    // Rotation: in round 1 the order is bare window, MiniBrowser, program; in round 2 MiniBrowser,
    // program, bare window.
    for (int round = 0; round < settings.runs; ++round) {
        // The order rotates, so that none always runs on another's leftovers.
        for (std::size_t k = 0; k < subjects.size(); ++k) {
            Subject& subject = subjects[(round + k) % subjects.size()];
            auto sample = measure(**fixture, subject, settings, false);
            if (!sample)
                return 1;
            // Without the check the "after the first update check" figures would not show it, so
            // the run stops and asks for a longer wait.
            if (subject.checks_updates && !sample->check_seen) {
                std::cerr << "round " << round + 1
                          << ": the program's update check had not reached the service by the "
                             "second sample; raise --after-check-seconds\n";
                return 1;
            }
            subject.samples.push_back(*sample);
            // Per-run lines go to stderr and the summary tables to stdout, so the tables can be
            // redirected on their own.
            std::fprintf(stderr,
                         "round %d %-12s %7.1f ms  loaded: RSS %6.1f USS %6.1f PSS %6.1f MiB  "
                         "checked: RSS %6.1f USS %6.1f PSS %6.1f MiB  idle CPU %.1f%%\n",
                         round + 1, subject.name.c_str(), sample->startup_ms, sample->loaded.rss,
                         sample->loaded.uss, sample->loaded.pss, sample->checked.rss,
                         sample->checked.uss, sample->checked.pss, sample->idle_cpu_percent);
        }
    }

    // Both waits are shown in seconds, converted from the stored milliseconds.
    std::printf(
        "Start-up: exec to the start page's load event. Memory: the program and its web engine\n"
        "processes, %.1f s after the load and %.1f s after it (after the program's first update\n"
        "check). Medians of %d runs, %s.\n\n",
        static_cast<double>(settings.idle.count()) / 1000.0,
        static_cast<double>(settings.after_check.count()) / 1000.0, settings.runs,
        start_url.c_str());
    std::printf("%-24s %12s %10s %10s\n", "", "start-up", "processes", "idle CPU");
    for (const Subject& subject : subjects) {
        std::printf("%-24s %9.1f ms %10.0f %9.1f%%\n", subject.name.c_str(),
                    median_of(subject.samples, [](const Sample& s) { return s.startup_ms; }),
                    median_of(subject.samples, [](const Sample& s) { return s.processes; }),
                    median_of(subject.samples, [](const Sample& s) { return s.idle_cpu_percent; }));
    }
    print_memory_table(subjects, "Memory after the load:", &Sample::loaded);
    print_memory_table(subjects, "Memory after the first update check:", &Sample::checked);
    return 0;
}
