#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaloom {

// The one dynamic JSON value of the system: node and edge properties, tool
// schemas and arguments, raw model items, connector data. Immutable; arrays
// and objects are shared between copies.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    enum class Kind { string, number, boolean, array, object, null };

    JSONValue() = default;  // null
    JSONValue(std::nullptr_t) {}
    JSONValue(std::string s) : v_(std::move(s)) {}
    JSONValue(std::string_view s) : v_(std::string(s)) {}
    JSONValue(const char* s) : v_(std::string(s)) {}
    JSONValue(double d) : v_(d) {}
    JSONValue(int i) : v_(static_cast<double>(i)) {}
    JSONValue(long i) : v_(static_cast<double>(i)) {}
    JSONValue(long long i) : v_(static_cast<double>(i)) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
    JSONValue(Object o) : v_(std::make_shared<const Object>(std::move(o))) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The payload when the value has that case, nothing otherwise.
    const Object* objectValue() const;
    const Array* arrayValue() const;
    std::optional<std::string> stringValue() const;
    std::optional<bool> boolValue() const;
    std::optional<double> doubleValue() const;

    // Member of an object, or nullptr.
    const JSONValue* find(std::string_view key) const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);

    // Parses one JSON text; throws JSONError when it is not valid JSON.
    static JSONValue parse(std::string_view text);
    // Canonical compact text: sorted keys, slashes unescaped, UTF-8 as is,
    // integral numbers below 2^53 written as integers. Throws JSONError for a
    // non-finite number.
    std::string dump() const;
    // The same text appended to `out`, for writers of large documents that
    // cannot afford one string per value. Throws JSONError like dump(), or,
    // with `repairUTF8`, writes ill-formed sequences as U+FFFD.
    void dumpTo(std::string& out, bool repairUTF8 = false) const;
    // A JSON string literal of the text appended to `out`; throws JSONError
    // when the text is not UTF-8, unless `repairUTF8` asks for U+FFFD instead.
    static void appendString(std::string& out, std::string_view text, bool repairUTF8 = false);
    // Indented form of the same text for people to read.
    std::string prettyDump() const;

    // Canonical text of an object, ill-formed UTF-8 written as U+FFFD; "{}"
    // when it holds a non-finite number.
    static std::string encodeObject(const Object& object);
    // The members of an object text, ill-formed UTF-8 read as U+FFFD; empty
    // for anything else, never throws.
    static Object decodeObject(const std::optional<std::string>& text);

private:
    std::variant<std::string, double, bool, std::shared_ptr<const Array>, std::shared_ptr<const Object>, std::monostate>
        v_{std::monostate{}};
};

class JSONError : public std::exception {
public:
    explicit JSONError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace tessaloom
