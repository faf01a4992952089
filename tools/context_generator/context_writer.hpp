// Writes the generated C++ of one build variant: build_app_context as one straight run over
// the tables, and the embedded files with the window icon's pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.hpp"
#include "assets.hpp"
#include "permission_model.hpp"
#include "service_url.hpp"

namespace generator {

struct ContextInputs {
    AppConfigData config;
    PermissionTables tables;
    std::vector<FrontendFile> files;
    RgbaImage window_icon;
    ServiceUrl service;
};

// One run of bytes the program holds: its constant's name and the file it is written to, for
// cmake/BrivanEmbed.cmake to compile in.
struct EmbeddedBlob {
    std::string symbol;
    std::string file_name;
    std::vector<std::uint8_t> bytes;
};

std::string app_context_source(const ContextInputs& inputs);
// The window icon's pixels and each file's compressed bytes.
std::vector<EmbeddedBlob> embedded_blobs(const ContextInputs& inputs);
// The list brivan_embed(LIST) reads: "<symbol> <folder>/<file name>" lines, each after a
// comment that changes with the bytes.
std::string embedded_list(const std::vector<EmbeddedBlob>& blobs, std::string_view folder);
// The table of embedded files, naming the blobs' constants.
std::string embedded_data_source(const ContextInputs& inputs);

}  // namespace generator
