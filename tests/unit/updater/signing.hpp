// Test keys and signatures made with the real minisign tool, in a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace updater_test {

enum class SignatureKind { prehashed, legacy };

// Runs `argv` (no shell) with standard input from /dev/null; true when it exits with 0.
bool run_program(const std::vector<std::string>& argv);

std::string base64(const std::string& bytes);
std::string from_base64(const std::string& text);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0644);

class TestSigner {
public:
    // Makes a fresh password-less key pair.
    TestSigner();

    // Base64 of the public-key file, as the "pubkey" setting holds it.
    std::string public_key() const;
    // Base64 of the signature file that minisign writes for `file`.
    std::string sign_file(const std::filesystem::path& file, const std::string& trusted_comment,
                          SignatureKind kind = SignatureKind::prehashed) const;
    std::string sign(const std::string& bytes, const std::string& trusted_comment,
                     SignatureKind kind = SignatureKind::prehashed) const;

    const std::filesystem::path& secret_key_file() const { return m_secret; }
    const std::filesystem::path& public_key_file() const { return m_public; }

private:
    testsupport::TempDir m_dir{"updater-signer"};
    std::filesystem::path m_public;
    std::filesystem::path m_secret;
    mutable int m_count = 0;
};

}  // namespace updater_test
