#include "url/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <vector>

#include "url/ecma_regex.hpp"

namespace platform::url {

struct Regex::Code {
    pcre2_code* code = nullptr;
    uint32_t capture_count = 0;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// Match data is per thread and reused, grown when an expression has more groups, so that a
// match allocates nothing. Compiled code is shared and read-only, which PCRE2 allows across
// threads.
class ThreadMatchData {
public:
    ThreadMatchData() {
        m_context = pcre2_match_context_create(nullptr);
        if (!m_context)
            return;
        pcre2_set_match_limit(m_context, Regex::kMatchStepLimit);
        pcre2_set_depth_limit(m_context, Regex::kMatchStepLimit);
        // The JIT's own stack, instead of the 32 KiB it has by default on the machine stack.
        m_jit_stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
        if (m_jit_stack)
            pcre2_jit_stack_assign(m_context, nullptr, m_jit_stack);
    }
    ~ThreadMatchData() {
        pcre2_match_data_free(m_data);
        pcre2_match_data_free(m_dfa_data);
        pcre2_jit_stack_free(m_jit_stack);
        pcre2_match_context_free(m_context);
    }

    pcre2_match_context* context() const { return m_context; }

    // For the DFA matcher, which reports no groups: room for the whole match only, and its
    // working space.
    pcre2_match_data* for_dfa() {
        if (!m_dfa_data)
            m_dfa_data = pcre2_match_data_create(1, nullptr);
        return m_dfa_data;
    }
    std::vector<int>& dfa_workspace() { return m_dfa_workspace; }

    pcre2_match_data* for_groups(uint32_t capture_count) {
        const uint32_t pairs = capture_count + 1;
        if (!m_data || m_pairs < pairs) {
            pcre2_match_data_free(m_data);
            m_data = pcre2_match_data_create(pairs, nullptr);
            m_pairs = m_data ? pairs : 0;
        }
        return m_data;
    }

private:
    pcre2_match_context* m_context = nullptr;
    pcre2_jit_stack* m_jit_stack = nullptr;
    pcre2_match_data* m_data = nullptr;
    uint32_t m_pairs = 0;
    pcre2_match_data* m_dfa_data = nullptr;
    std::vector<int> m_dfa_workspace = std::vector<int>(16 * 1024);
};

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, CaseSensitivity sensitivity) {
    const std::string translated =
        TRY(translate_ecma_regex(pattern, sensitivity == CaseSensitivity::insensitive));
    // No PCRE2_UCP: JavaScript's \d, \w and \b are ASCII. UTF mode still folds case over all
    // of Unicode, as the "i" flag does.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (sensitivity == CaseSensitivity::insensitive)
        options |= PCRE2_CASELESS;
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                      &error_code, &error_offset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error_code, message, sizeof message);
        return fail("invalid regular expression: " +
                    std::string(reinterpret_cast<const char*>(message)));
    }
    auto holder = std::make_shared<Code>();
    holder->code = code;
    // The JIT matches the same as the interpreter, several times faster; where it is not
    // available the interpreter runs instead. Its compile time grows with the expression, and
    // for the few very large ones (the emoji sets) costs more than it saves.
    if (translated.size() <= 32 * 1024)
        (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &holder->capture_count);
    return Regex(std::move(holder));
}

namespace {

Error undecided(int rc) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(rc, message, sizeof message);
    return Error("the regular expression could not be matched: " +
                 std::string(reinterpret_cast<const char*>(message)));
}

}  // namespace

Result<bool> Regex::match(std::string_view subject,
                          std::vector<std::optional<std::string>>* groups) const {
    thread_local ThreadMatchData thread_data;
    pcre2_match_data* match_data = thread_data.for_groups(m_code->capture_count);
    if (!match_data || !thread_data.context())
        return std::unexpected(undecided(PCRE2_ERROR_NOMEMORY));
    const int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), 0, 0, match_data, thread_data.context());
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
        rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // Whether the subject matches at all does not depend on which of its matches is
        // preferred, and the DFA matcher decides that without backtracking: when it finds
        // none, there is none. When it finds one the groups are still unknown, so the answer
        // stays undecided; expressions it cannot run (back references) stay undecided too.
        std::vector<int>& workspace = thread_data.dfa_workspace();
        pcre2_match_data* dfa_data = thread_data.for_dfa();
        if (dfa_data) {
            const int dfa_rc = pcre2_dfa_match(
                m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                dfa_data, thread_data.context(), workspace.data(), workspace.size());
            if (dfa_rc == PCRE2_ERROR_NOMATCH)
                return false;
        }
        return std::unexpected(undecided(rc));
    }
    if (rc < 0)
        return std::unexpected(undecided(rc));
    if (!groups)
        return true;
    groups->clear();
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data);
    for (uint32_t i = 1; i <= m_code->capture_count; ++i) {
        const PCRE2_SIZE begin = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (static_cast<int>(i) >= rc || begin == PCRE2_UNSET) {
            groups->emplace_back(std::nullopt);
        } else {
            groups->emplace_back(std::string(subject.substr(begin, end - begin)));
        }
    }
    return true;
}

}  // namespace platform::url
