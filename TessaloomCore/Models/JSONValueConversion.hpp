#pragma once
// Conversion between JSONValue and nlohmann::json, for the few files that
// parse or build JSON with nlohmann. Keep this header out of other headers.
#include "TessaloomCore/Models/JSONValue.hpp"

#include <nlohmann/json.hpp>

namespace tessaloom {

JSONValue fromNlohmann(const nlohmann::json& j);
nlohmann::json toNlohmann(const JSONValue& v);

}  // namespace tessaloom
