/*
 * Finds and rewrites the package-kind marker inside a program file. Both entry points read the
 * whole file through one descriptor and search it for every kind's marker text, refusing unless
 * exactly one match exists across all kinds. Writing then overwrites just those bytes at the found
 * offset with pwrite, syncs, and closes with the close result checked. The Descriptor wrapper
 * closes the file on every early return.
 */
#include "marker_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace marker_tool {
namespace {

using platform::updater::PackageKind;

// The kinds searched for; unknown is not among them, so a found marker always names one of these
// five.
constexpr std::array<PackageKind, 5> kMarkedKinds{
    PackageKind::deb, PackageKind::rpm, PackageKind::appimage, PackageKind::msi, PackageKind::nsis};

// Reads errno, so it must be built right after the failing call, before anything else can change
// errno.
std::string system_error(const std::filesystem::path& file, std::string_view what) {
    return file.string() + ": " + std::string(what) + ": " + std::strerror(errno);
}

// Closes the descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, so that a failure of the close itself is seen.
    int release_and_close() {
        const int rc = ::close(m_fd);
        // Setting -1 keeps the destructor from closing the same descriptor a second time.
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

platform::Result<std::string> read_whole(int fd, const std::filesystem::path& file) {
    std::string contents;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        // Reads in 1 MiB chunks until read returns 0; a read interrupted by a signal is retried
        // rather than reported.
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return platform::fail(system_error(file, "cannot be read"));
        }
        if (n == 0)
            return contents;
        contents.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

platform::Result<FoundMarker> find_in(const std::string& contents,
                                      const std::filesystem::path& file) {
    std::vector<FoundMarker> found;
    for (PackageKind kind : kMarkedKinds) {
        const std::string text = platform::updater::package_kind_marker_text(kind);
        // Stepping one byte past each match, rather than the text's length, also counts
        // overlapping copies.
        for (std::size_t at = contents.find(text); at != std::string::npos;
             at = contents.find(text, at + 1))
            found.push_back({at, kind});
    }
    if (found.empty())
        return platform::fail(file.string() + ": no package-kind marker in this file");
    // Matches are counted across all kinds together, so one deb and one rpm marker count as two.
    if (found.size() > 1)
        return platform::fail(file.string() + ": the package-kind marker occurs " +
                              std::to_string(found.size()) + " times; it must occur exactly once");
    return found.front();
}

}  // namespace

platform::Result<FoundMarker> find_marker(const std::filesystem::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return platform::fail(system_error(file, "cannot be opened"));
    return find_in(TRY(read_whole(fd.get(), file)), file);
}

platform::Result<void> write_marker(const std::filesystem::path& file, PackageKind kind) {
    const std::string text = platform::updater::package_kind_marker_text(kind);
    // A text of the wrong length is refused before the file is opened, so the file is never
    // touched for such a kind.
    if (text.size() != platform::updater::kPackageKindMarkerLength)
        return platform::fail("no marker text for the kind \"" +
                              std::string(platform::updater::bundle_type_name(kind)) + "\"");
    // One descriptor for the search and the write, so both see the same file even if the
    // path is replaced meanwhile.
    Descriptor fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        return platform::fail(system_error(file, "cannot be opened for writing"));
    const std::string contents = TRY(read_whole(fd.get(), file));
    const FoundMarker marker = TRY(find_in(contents, file));
    // Already the requested kind: nothing is written at all.
    if (marker.kind == kind)
        return {};
    // The marker is 27 bytes inside the file: the write needs no new space and changes
    // nothing else, so the file is either as it was or fully rewritten.
    const ssize_t written =
        ::pwrite(fd.get(), text.data(), text.size(), static_cast<off_t>(marker.offset));
    // A short write counts as a failure too.
    if (written != static_cast<ssize_t>(text.size()))
        return platform::fail(system_error(file, "the marker cannot be written"));
    // fsync pushes the bytes to storage before success is reported; if it fails, the close is left
    // to the destructor, and errno still holds the fsync error when the message is built.
    if (::fsync(fd.get()) != 0 || fd.release_and_close() != 0)
        return platform::fail(system_error(file, "the marker cannot be written"));
    return {};
}

}  // namespace marker_tool
