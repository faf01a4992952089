// The HTTP GET itself, over libcurl, in the helper process. The body is not held here: each
// piece goes to the sink as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "updater/fetch/wire.hpp"

namespace platform::updater::fetch {

struct TransferSink {
    // A successful answer's status and Content-Length, once its headers are in and its body
    // is to be read; before any body bytes. False stops the transfer.
    std::function<bool(const AnswerHead&)> on_head;
    // The next piece of that body. False stops the transfer.
    std::function<bool(const char*, std::size_t)> on_body;
};

// The request's end: an answer (any status; for a successful one, why its body broke off,
// if it did), or a failure when no answer came. None when the sink stopped the transfer.
using TransferOutcome = std::variant<AnswerEnd, Failure>;

std::optional<TransferOutcome> run_transfer(const FetchRequest& request, const TransferSink& sink);

}  // namespace platform::updater::fetch
