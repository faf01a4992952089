// The HTTP helper, brivan-fetch: the executable that makes the update service's requests, so
// that the program's own process never loads an HTTP client or a second TLS library.
//
// The helper of this build is found once and kept open for the process's life: beside the
// running executable (the build tree, the test programs), else where it is installed relative
// to the executable's folder. Each request starts it anew through that open descriptor, so
// that a package upgrade which replaces the file on disk while the program runs cannot pair
// this program with another build's helper.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace platform::updater {

// Finds and opens the helper, once; later calls return what the first success found. Call it
// where the update service is set up, so that the descriptor is the file of the program's
// start; a request calls it too. `also` is looked in after the usual places.
Result<void> open_fetch_helper(const std::vector<std::filesystem::path>& also = {});

// A running helper: its process and the program's end of its socket. Destroying it kills the
// process if it still runs, reaps it and closes the socket, so that no child or descriptor
// outlives a request.
class FetchHelperRun {
public:
    FetchHelperRun() = default;
    FetchHelperRun(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}
    ~FetchHelperRun();
    FetchHelperRun(FetchHelperRun&& other) noexcept;
    FetchHelperRun& operator=(FetchHelperRun&&) = delete;
    FetchHelperRun(const FetchHelperRun&) = delete;

    int socket() const { return m_socket; }
    // Ends the process (a kill when it has not ended by itself) and tells how it ended:
    // "exit status 3", "killed by signal 9".
    std::string end();

private:
    pid_t m_pid = -1;
    int m_socket = -1;
};

// Starts the helper with a new socket as its standard input and output, this process's
// environment (the proxy variables reach libcurl) and standard error, and no other
// descriptor.
Result<FetchHelperRun> start_fetch_helper();

}  // namespace platform::updater
