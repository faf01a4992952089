// Self-signed TLS certificates for tests, made with the openssl tool.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace testsupport {

struct CertificateFiles {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
};

// Makes a self-signed certificate for `host_name` (a DNS name or an IP address, which also
// becomes the common name) in `dir`, as "<host_name>.pem" and "<host_name>.key". A
// certificate for "localhost" also names 127.0.0.1 and ::1, as the fixture certificate does.
platform::Result<CertificateFiles> make_test_certificate(const std::filesystem::path& dir,
                                                         const std::string& host_name);

}  // namespace testsupport
