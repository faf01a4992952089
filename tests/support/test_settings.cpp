/*
 * Hands out values the build passes as preprocessor definitions; only BRIVAN_TEST_PORT is checked
 * up front, so a missing path definition fails where it is used.
 */
#include "support/test_settings.hpp"

#ifndef BRIVAN_TEST_PORT
#error "BRIVAN_TEST_PORT must be defined by the build"
#endif

namespace testsupport {

std::uint16_t test_port() {
    return BRIVAN_TEST_PORT;
}

std::string test_origin() {
    return "https://localhost:" + std::to_string(test_port());
}

std::filesystem::path test_certificate() {
    return BRIVAN_TEST_CERT;
}

std::filesystem::path test_certificate_key() {
    return BRIVAN_TEST_CERT_KEY;
}

std::filesystem::path fixtures_dir() {
    return BRIVAN_FIXTURES_DIR;
}

std::filesystem::path e2e_program() {
    return BRIVAN_E2E_PROGRAM;
}

}  // namespace testsupport
