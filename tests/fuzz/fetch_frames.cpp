// The program's reader of its HTTP helper's output, on any bytes: frames one after another as
// the helper would send them on its socket, each decoded by its type. Every outcome is a
// value, and nothing read is over its bound.
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_input.hpp"
#include "updater/fetch/wire.hpp"

using namespace platform::updater::fetch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("frames", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    const bool written = write_all(fd, {data, size}) && lseek(fd, 0, SEEK_SET) == 0;
    while (written) {
        auto frame = read_frame(fd);
        if (!frame || !*frame)
            break;
        const auto& payload = (*frame)->payload;
        switch ((*frame)->type) {
            case FrameType::head:
                (void)decode_head(payload);
                break;
            case FrameType::chunk:
                fuzz::require(payload.size() <= kMaxChunkBytes, "a chunk within its bound");
                break;
            case FrameType::answer:
                if (auto end = decode_answer(payload); end && end->body_error)
                    fuzz::require(end->body_error->size() <= kMaxTextBytes,
                                  "a body error within its bound");
                break;
            case FrameType::failure:
                if (auto failure = decode_failure(payload))
                    fuzz::require(failure->text.size() <= kMaxTextBytes,
                                  "a failure within its bound");
                break;
        }
    }
    close(fd);
    return 0;
}
