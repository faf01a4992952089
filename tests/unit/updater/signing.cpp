#include "signing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace updater_test {

bool run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string from_base64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        ADD_FAILURE() << "not base64: " << text;
    out.resize(length);
    return out;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes, unsigned mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::chmod(path.c_str(), mode);
}

TestSigner::TestSigner() : m_public(m_dir / "key.pub"), m_secret(m_dir / "key.sec") {
    if (!run_program(
            {"minisign", "-G", "-W", "-f", "-p", m_public.string(), "-s", m_secret.string()}))
        ADD_FAILURE() << "minisign could not make a key pair";
}

std::string TestSigner::public_key() const {
    return base64(read_file(m_public));
}

std::string TestSigner::sign_file(const std::filesystem::path& file,
                                  const std::string& trusted_comment, SignatureKind kind) const {
    const auto signature = m_dir / ("signature-" + std::to_string(++m_count) + ".minisig");
    std::vector<std::string> argv = {"minisign", "-S",           "-s", m_secret.string(),
                                     "-m",       file.string(),  "-x", signature.string(),
                                     "-t",       trusted_comment};
    if (kind == SignatureKind::legacy)
        argv.push_back("-l");
    if (!run_program(argv))
        ADD_FAILURE() << "minisign could not sign " << file;
    return base64(read_file(signature));
}

std::string TestSigner::sign(const std::string& bytes, const std::string& trusted_comment,
                             SignatureKind kind) const {
    const auto file = m_dir / ("message-" + std::to_string(++m_count));
    write_file(file, bytes);
    return sign_file(file, trusted_comment, kind);
}

}  // namespace updater_test
