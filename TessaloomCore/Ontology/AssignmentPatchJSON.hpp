#pragma once
// The lenient record readers of the assignment patch, for the other decoders
// of model answers. Include only from .cpp files: it brings in nlohmann/json.
#include "TessaloomCore/Ontology/AssignmentPatch.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace tessaloom::AssignmentPatchJSON {

// Each reads one JSON object; no field ever makes it fail.
AssignmentPatch::TaskDef task(const nlohmann::json& object);
AssignmentPatch::RowRef row(const nlohmann::json& object);
AssignmentPatch::Work work(const nlohmann::json& object);
AssignmentPatch::ProblemRef problem(const nlohmann::json& object);
AssignmentPatch::LaterRef later(const nlohmann::json& object);

// The list under `key` when it is an array of objects only; none otherwise
// (one element that is not an object fails the whole list).
template <class F>
auto list(const nlohmann::json& object, std::string_view key, F decodeOne)
    -> std::optional<std::vector<decltype(decodeOne(object))>> {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    std::vector<decltype(decodeOne(object))> out;
    for (const auto& e : *it) {
        if (!e.is_object()) return std::nullopt;
        out.push_back(decodeOne(e));
    }
    return out;
}

}  // namespace tessaloom::AssignmentPatchJSON
