// The bridge's host in the bridge benchmarks: every call granted, "ping" answered at once with
// null, and a count of what came in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_host.hpp"

class AnsweringHost : public platform::bridge::BridgeHost {
public:
    explicit AnsweringHost(std::string key) : m_key(std::move(key)) {
        platform::acl::CommandGrant grant;
        grant.window_globs.push_back(*platform::acl::Glob::compile("*"));
        m_grants.push_back(std::move(grant));
    }
    const std::string& invoke_key() const override { return m_key; }
    // Asked for every request of the scheme, preflights too; only calls reach the dispatch.
    std::optional<std::string> window_label_of(std::string_view) override {
        ++requests;
        return "main";
    }
    bool is_registered_scheme(std::string_view) override { return false; }
    platform::bridge::GrantAnswer find_grants(std::string_view, std::string_view,
                                              std::string_view,
                                              const platform::acl::PageOrigin&) override {
        return {m_grants, true};
    }
    bool dispatch_app_command(platform::bridge::Invocation& call) override {
        ++calls;
        if (call.command != "ping")
            return false;
        call.resolver.resolve(nullptr);
        return true;
    }
    platform::bridge::ServiceDispatch dispatch_service_command(
        std::string_view, platform::bridge::Invocation&) override {
        return platform::bridge::ServiceDispatch::not_found;
    }
    std::optional<std::vector<std::uint8_t>> local_file(std::string_view) override {
        return std::nullopt;
    }

    unsigned long requests = 0;
    unsigned long calls = 0;

private:
    std::string m_key;
    std::vector<platform::acl::CommandGrant> m_grants;
};
