// Where the build put the things the harness needs: the fixture service's fixed port and
// certificate, and the test configuration of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// The loopback port that the test configuration's service origin names.
std::uint16_t test_port();
// "https://localhost:<test_port>", the service origin compiled into the test configuration.
std::string test_origin();
// The certificate (and its key) that the test configuration trusts for "localhost". They are
// made at test time by the CTest fixture "brivan_test_certificate".
std::filesystem::path test_certificate();
std::filesystem::path test_certificate_key();
// tests/fixtures: shared files of the tests.
std::filesystem::path fixtures_dir();
// The program built with the test configuration; empty when this tree does not build it.
std::filesystem::path e2e_program();

}  // namespace testsupport
