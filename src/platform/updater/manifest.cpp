/*
 * Turns a parsed JSON manifest into an UpdateManifest and fails on any field of the wrong type or
 * form. Fields are picked out by name through collect_fields, strings and URLs are read strictly,
 * and each URL is stored as the parser's serialized href. A manifest has either a platforms map or
 * a single url and signature. choose_package later picks a package from whichever form was read.
 */
#include "updater/manifest.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "updater/strict_json.hpp"
#include "url/url.hpp"

namespace platform::updater {
namespace {

using Json = nlohmann::ordered_json;

// Storing href instead of the raw text means every kept URL is in the parser's normalized form.
// Text that does not parse fails the whole manifest.
Result<std::string> read_url(const Json& value) {
    const std::string text = TRY(read_string(value));
    const url::Url parsed = TRY(url::Url::parse(text));
    return parsed.href();
}

Result<std::optional<std::string>> read_optional_string(const Json* value) {
    // An absent field and a JSON null both read as none.
    if (!value || value->is_null())
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(read_string(*value)));
}

Result<ManifestPlatform> read_platform(const Json& value) {
    static constexpr std::array<FieldName, 2> names{{{"url"}, {"signature"}}};
    const auto fields = TRY(collect_fields(value, names));
    // fields[i] answers names[i], and a null pointer means the field was absent.
    if (!fields[0])
        return fail("missing field `url`");
    if (!fields[1])
        return fail("missing field `signature`");
    ManifestPlatform out;
    out.url = TRY(read_url(*fields[0]));
    out.signature = TRY(read_string(*fields[1]));
    return out;
}

Result<std::vector<std::pair<std::string, ManifestPlatform>>> read_platforms(const Json& value) {
    if (!value.is_object())
        return std::unexpected(invalid_type(value, "a map"));
    std::vector<std::pair<std::string, ManifestPlatform>> out;
    out.reserve(value.size());
    // Views of the tree's own keys, which outlive this function; a set keeps the check for a
    // repeated key linear in the number of entries.
    std::unordered_set<std::string_view> seen;
    seen.reserve(value.size());
    for (const auto& [key, platform] : value.items()) {
        // Two packages under one key would leave the choice to whichever reader runs; the
        // manifest is refused instead.
        if (!seen.insert(key).second)
            return fail("duplicate field `" + key + "`");
        out.emplace_back(key, TRY(read_platform(platform)));
    }
    return out;
}

}  // namespace

Result<UpdateManifest> read_update_manifest(const Json& manifest) {
    static constexpr std::array<FieldName, 6> names{{
        {"version", "name"},
        {"notes"},
        {"pub_date"},
        {"platforms"},
        {"url"},
        {"signature"},
    }};
    const auto fields = TRY(collect_fields(manifest, names));
    if (!fields[0])
        return fail("missing field `version`");

    UpdateManifest out;
    const std::string version_text = TRY(read_string(*fields[0]));
    std::string_view version = version_text;
    // Every leading 'v' is dropped, so "v1.2.0" and "vv1.2.0" both give "1.2.0". A string of only
    // v's becomes empty, because the npos result is capped at the size.
    version.remove_prefix(std::min(version.find_first_not_of('v'), version.size()));
    out.version = TRY(SemVer::parse(version));

    out.notes = TRY(read_optional_string(fields[1]));
    out.pub_date_text = TRY(read_optional_string(fields[2]));
    if (out.pub_date_text) {
        auto date = parse_rfc3339(*out.pub_date_text);
        if (!date)
            return fail("invalid value for `pub_date`: " + date.error().message);
        out.pub_date = *date;
    }
    // A null value counts the same as a missing field.
    if (fields[3] && !fields[3]->is_null())
        out.platforms = TRY(read_platforms(*fields[3]));
    if (fields[4] && !fields[4]->is_null())
        out.url = TRY(read_url(*fields[4]));
    if (fields[5] && !fields[5]->is_null())
        out.signature = TRY(read_string(*fields[5]));

    // A platforms map, even an empty one, makes the top-level url and signature optional.
    if (!out.platforms) {
        if (!out.url)
            return fail("the `url` field was not set on the updater response");
        if (!out.signature)
            return fail("the `signature` field was not set on the updater response");
    }
    return out;
}

Result<ManifestPlatform> UpdateManifest::choose_package(
    const std::vector<std::string>& keys) const {
    if (!platforms)
        return ManifestPlatform{*url, *signature};
    // The caller's key order decides the choice, not the order of entries in the manifest.
    for (const auto& key : keys) {
        for (const auto& [name, platform] : *platforms)
            if (name == key)
                return platform;
    }
    std::string tried;
    for (const auto& key : keys)
        tried += (tried.empty() ? "\"" : ", \"") + key + "\"";
    return fail("None of the fallback platforms `[" + tried +
                "]` were found in the response `platforms` object");
}

}  // namespace platform::updater
