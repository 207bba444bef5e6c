#include "TessaloomCore/Models/JSONValue.hpp"

#include "TessaloomCore/Models/JSONValueConversion.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tessaloom {

const JSONValue::Object* JSONValue::objectValue() const {
    if (auto* p = std::get_if<std::shared_ptr<const Object>>(&v_)) return p->get();
    return nullptr;
}

const JSONValue::Array* JSONValue::arrayValue() const {
    if (auto* p = std::get_if<std::shared_ptr<const Array>>(&v_)) return p->get();
    return nullptr;
}

std::optional<std::string> JSONValue::stringValue() const {
    if (auto* p = std::get_if<std::string>(&v_)) return *p;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
    if (auto* p = std::get_if<bool>(&v_)) return *p;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    if (auto* p = std::get_if<double>(&v_)) return *p;
    return std::nullopt;
}

const JSONValue* JSONValue::find(std::string_view key) const {
    const Object* o = objectValue();
    if (!o) return nullptr;
    auto it = o->find(std::string(key));
    return it == o->end() ? nullptr : &it->second;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::string: return *a.stringValue() == *b.stringValue();
        case JSONValue::Kind::number: return *a.doubleValue() == *b.doubleValue();
        case JSONValue::Kind::boolean: return *a.boolValue() == *b.boolValue();
        case JSONValue::Kind::array: return *a.arrayValue() == *b.arrayValue();
        case JSONValue::Kind::object: return *a.objectValue() == *b.objectValue();
        case JSONValue::Kind::null: return true;
    }
    return false;
}

JSONValue fromNlohmann(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::object: {
            JSONValue::Object o;
            for (auto it = j.begin(); it != j.end(); ++it) o.emplace(it.key(), fromNlohmann(it.value()));
            return JSONValue(std::move(o));
        }
        case nlohmann::json::value_t::array: {
            JSONValue::Array a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(fromNlohmann(e));
            return JSONValue(std::move(a));
        }
        case nlohmann::json::value_t::string: return JSONValue(j.get_ref<const std::string&>());
        case nlohmann::json::value_t::boolean: return JSONValue(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return JSONValue(static_cast<double>(j.get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned: return JSONValue(static_cast<double>(j.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float: return JSONValue(j.get<double>());
        default: return JSONValue();
    }
}

nlohmann::json toNlohmann(const JSONValue& v) {
    switch (v.kind()) {
        case JSONValue::Kind::string: return *v.stringValue();
        case JSONValue::Kind::number: {
            const double d = *v.doubleValue();
            if (std::isfinite(d) && d == std::nearbyint(d) && std::fabs(d) < 9007199254740992.0)
                return static_cast<std::int64_t>(d);
            return d;
        }
        case JSONValue::Kind::boolean: return *v.boolValue();
        case JSONValue::Kind::array: {
            auto out = nlohmann::json::array();
            for (const auto& e : *v.arrayValue()) out.push_back(toNlohmann(e));
            return out;
        }
        case JSONValue::Kind::object: {
            auto out = nlohmann::json::object();
            for (const auto& [k, e] : *v.objectValue()) out[k] = toNlohmann(e);
            return out;
        }
        case JSONValue::Kind::null: return nullptr;
    }
    return nullptr;
}

JSONValue JSONValue::parse(std::string_view text) {
    if (!BoundedJSON::nestingWithin(text))
        throw JSONError(fmt::format("JSON nested deeper than {} levels", BoundedJSON::kMaxDepth));
    try {
        return fromNlohmann(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& e) {
        throw JSONError(e.what());
    }
}

namespace {

void writeString(std::string& out, std::string_view s, bool repair) {
    if (!Text::isValidUTF8(s)) {
        if (!repair) throw JSONError("text that is not UTF-8 cannot be written as JSON");
        writeString(out, Text::sanitizedUTF8(s), false);
        return;
    }
    out += '"';
    // Runs that need no escape are copied whole: most texts are one run.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += fmt::format("\\u{:04x}", c);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void writeNumber(std::string& out, double d) {
    if (!std::isfinite(d)) throw JSONError("a number that is not finite cannot be written as JSON");
    if (d == std::nearbyint(d) && std::fabs(d) < 9007199254740992.0) {
        out += fmt::format("{}", static_cast<std::int64_t>(d));
    } else {
        out += fmt::format("{}", d);  // shortest text that reads back the same
    }
}

void write(std::string& out, const JSONValue& v, int indent, int depth, bool repair) {
    const auto newline = [&](int level) {
        if (indent < 0) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    switch (v.kind()) {
        case JSONValue::Kind::string: writeString(out, *v.stringValue(), repair); break;
        case JSONValue::Kind::number: writeNumber(out, *v.doubleValue()); break;
        case JSONValue::Kind::boolean: out += *v.boolValue() ? "true" : "false"; break;
        case JSONValue::Kind::null: out += "null"; break;
        case JSONValue::Kind::array: {
            const auto& a = *v.arrayValue();
            out += '[';
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out += ',';
                newline(depth + 1);
                write(out, a[i], indent, depth + 1, repair);
            }
            if (!a.empty()) newline(depth);
            out += ']';
            break;
        }
        case JSONValue::Kind::object: {
            const auto& o = *v.objectValue();
            out += '{';
            bool first = true;
            for (const auto& [k, e] : o) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                writeString(out, k, repair);
                out += indent < 0 ? ":" : " : ";
                write(out, e, indent, depth + 1, repair);
            }
            if (!o.empty()) newline(depth);
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string JSONValue::dump() const {
    std::string out;
    write(out, *this, -1, 0, false);
    return out;
}

void JSONValue::dumpTo(std::string& out, bool repairUTF8) const { write(out, *this, -1, 0, repairUTF8); }

void JSONValue::appendString(std::string& out, std::string_view text, bool repairUTF8) {
    writeString(out, text, repairUTF8);
}

std::string JSONValue::prettyDump() const {
    std::string out;
    write(out, *this, 2, 0, false);
    return out;
}

std::string JSONValue::encodeObject(const Object& object) {
    try {
        std::string out;
        JSONValue(object).dumpTo(out, true);
        return out;
    } catch (const JSONError&) {
        return "{}";
    }
}

JSONValue::Object JSONValue::decodeObject(const std::optional<std::string>& text) {
    if (!text || !BoundedJSON::nestingWithin(*text)) return {};
    try {
        // Ill-formed bytes can only stand inside the strings of a text that
        // is otherwise JSON: they become U+FFFD rather than cost every member.
        auto j = Text::isValidUTF8(*text) ? nlohmann::json::parse(*text, nullptr, true)
                                          : nlohmann::json::parse(Text::sanitizedUTF8(*text), nullptr, true);
        if (!j.is_object()) return {};
        return *fromNlohmann(j).objectValue();
    } catch (...) {
        return {};
    }
}

}  // namespace tessaloom
