#include "TessaloomApp/Model/ModelListCache.hpp"

#include "TessaloomCore/Platform/UserDefaults.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {

using json = nlohmann::json;

json encode(const std::vector<CodexModel>& models) {
    json a = json::array();
    for (const auto& m : models) {
        json o = {{"slug", m.slug}, {"displayName", m.displayName}};
        if (m.defaultEffort) o["defaultEffort"] = *m.defaultEffort;
        a.push_back(std::move(o));
    }
    return a;
}

std::optional<std::vector<CodexModel>> decode(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return std::nullopt;
    std::vector<CodexModel> models;
    for (const auto& e : *it) {
        if (!e.is_object() || !e.contains("slug") || !e["slug"].is_string()) return std::nullopt;
        CodexModel m;
        m.slug = e["slug"].get<std::string>();
        m.displayName = e.value("displayName", m.slug);
        if (auto d = e.find("defaultEffort"); d != e.end() && d->is_string()) m.defaultEffort = d->get<std::string>();
        models.push_back(std::move(m));
    }
    return models;
}

std::optional<json> stored(const UserDefaults& defaults) {
    const auto text = defaults.jsonValue(ModelListCache::kKey);
    if (!text) return std::nullopt;
    json o = json::parse(*text, nullptr, false);
    if (!o.is_object()) return std::nullopt;
    return o;
}

}  // namespace

std::optional<ModelListCache::Entry> ModelListCache::read(const UserDefaults& defaults, const std::string& account,
                                                          double now, double ttl) {
    const auto o = stored(defaults);
    if (!o || o->value("account", json()) != json(account)) return std::nullopt;
    const auto saved = o->find("savedAt");
    if (saved == o->end() || !saved->is_number()) return std::nullopt;
    const double at = saved->get<double>();
    // A time in the future means the clock moved back: trust nothing.
    if (!std::isfinite(at) || at > now || now - at >= ttl) return std::nullopt;
    return Entry{decode(*o, "organize"), decode(*o, "chat")};
}

void ModelListCache::write(UserDefaults& defaults, const std::string& account, double now, const Entry& entry) {
    json o = stored(defaults).value_or(json::object());
    if (o.value("account", json()) != json(account)) o = json::object();
    o["account"] = account;
    o["savedAt"] = now;
    if (entry.organize) o["organize"] = encode(*entry.organize);
    if (entry.chat) o["chat"] = encode(*entry.chat);
    defaults.setJSON(kKey, o.dump());
}

void ModelListCache::clear(UserDefaults& defaults) { defaults.remove(kKey); }

}  // namespace tessaloom
