#include "TessaloomCore/Upkeep/UpkeepSupport.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>

namespace tessaloom {

std::string UpkeepSupport::promptCell(std::string_view text, std::size_t limit) {
    std::string s(text);
    std::ranges::replace(s, '\n', ' ');
    std::ranges::replace(s, '|', '/');
    if (Text::graphemeCount(s) <= limit) return s;
    return Text::prefix(s, limit) + "…";
}

std::optional<JSONValue::Object> UpkeepSupport::object(std::string_view text) {
    try {
        JSONValue root = JSONValue::parse(text);
        if (const auto* o = root.objectValue()) return *o;
    } catch (...) {
        // Not JSON: no object.
    }
    return std::nullopt;
}

std::optional<double> UpkeepSupport::number(const JSONValue::Object& props, const std::string& key) {
    auto it = props.find(key);
    if (it == props.end()) return std::nullopt;
    return it->second.doubleValue();
}

std::optional<std::vector<std::string>> UpkeepSupport::strings(const JSONValue& value) {
    const auto* a = value.arrayValue();
    if (!a) return std::nullopt;
    std::vector<std::string> out;
    for (const JSONValue& e : *a) {
        auto s = e.stringValue();
        if (!s) return std::nullopt;
        out.push_back(std::move(*s));
    }
    return out;
}

bool UpkeepSupport::optionalString(const JSONValue::Object& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->second.isNull()) return true;
    out = it->second.stringValue();
    return out.has_value();
}

}  // namespace tessaloom
