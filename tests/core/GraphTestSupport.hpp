#pragma once
// Small builders for tests that need a graph in a real database.
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <optional>
#include <string>

namespace tessaloom::testing {

struct GraphBuilder {
    GraphTx tx;

    std::int64_t node(std::string_view label, std::string_view key, std::string_view title = {},
                      JSONValue::Object props = {}, double at = 100,
                      std::optional<std::string_view> subtype = std::nullopt) {
        return tx.upsertNode(label, key, subtype, title, props, at);
    }

    std::int64_t edge(std::int64_t src, std::int64_t dst, std::string_view type, double weight = 0, double at = 100,
                      JSONValue::Object props = {}) {
        return tx.upsertEdge(src, dst, type, props, weight, at, false);
    }
};

}  // namespace tessaloom::testing
