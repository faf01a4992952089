// Writes the generated C++ of one build variant: build_app_context as one straight run over
// the tables, and the embedded files with the window icon's pixels.
#pragma once

#include <string>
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

std::string app_context_source(const ContextInputs& inputs);
std::string embedded_data_source(const ContextInputs& inputs);

}  // namespace generator
