#include "TessaloomCore/Connectors/ConnectorToken.hpp"

#include "TessaloomCore/Support/BoundedJSON.hpp"

#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {

using json = nlohmann::json;

struct Unreadable {};

// Absent and null both leave the field absent; any other type is fatal.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> optionalString(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw Unreadable{};
    return v->get<std::string>();
}

std::string requiredString(const json& object, const char* key) {
    auto value = optionalString(object, key);
    if (!value) throw Unreadable{};
    return *value;
}

const json* optionalObject(const json& object, const char* key) {
    const json* v = member(object, key);
    if (v && !v->is_object()) throw Unreadable{};
    return v;
}

}  // namespace

std::string ConnectorToken::json() const {
    nlohmann::json j = {{"accessToken", accessToken}};
    if (refreshToken) j["refreshToken"] = *refreshToken;
    if (expiresAt) j["expiresAt"] = *expiresAt;
    if (resource) j["resource"] = *resource;
    if (canvaClient) j["canvaClient"] = {{"id", canvaClient->id}, {"secret", canvaClient->secret}};
    if (oauthClient) j["oauthClient"] = {{"id", oauthClient->id}, {"tokenEndpoint", oauthClient->tokenEndpoint}};
    if (remoteMCP) j["remoteMCP"] = *remoteMCP;
    return j.dump();
}

std::optional<ConnectorToken> ConnectorToken::decode(std::string_view text) {
    const auto j = BoundedJSON::parse(text);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    try {
        ConnectorToken t;
        t.accessToken = requiredString(j, "accessToken");
        t.refreshToken = optionalString(j, "refreshToken");
        if (const auto* v = member(j, "expiresAt")) {
            if (!v->is_number()) throw Unreadable{};
            t.expiresAt = v->get<double>();
        }
        t.resource = optionalString(j, "resource");
        if (const auto* c = optionalObject(j, "canvaClient"))
            t.canvaClient = CanvaOAuthClient{requiredString(*c, "id"), requiredString(*c, "secret")};
        if (const auto* c = optionalObject(j, "oauthClient"))
            t.oauthClient = ConnectorOAuthClient{requiredString(*c, "id"), requiredString(*c, "tokenEndpoint")};
        if (const auto* v = member(j, "remoteMCP")) {
            if (!v->is_boolean()) throw Unreadable{};
            t.remoteMCP = v->get<bool>();
        }
        return t;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

}  // namespace tessaloom
