#include "TessaloomCore/Models/OntologyError.hpp"

#include "TessaloomCore/Models/RelationSchema.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace tessaloom {

OntologyError OntologyError::unknownRelation(std::string type) {
    OntologyError e(Case::unknownRelation);
    e.type_ = std::move(type);
    return e;
}

OntologyError OntologyError::invalidRelation(std::string type, std::string from, std::string to) {
    OntologyError e(Case::invalidRelation);
    e.type_ = std::move(type);
    e.from_ = std::move(from);
    e.to_ = std::move(to);
    return e;
}

OntologyError OntologyError::missingNode(std::int64_t id) {
    OntologyError e(Case::missingNode);
    e.nodeId_ = id;
    return e;
}

std::string OntologyError::description() const {
    switch (case_) {
        case Case::unknownRelation: {
            std::vector<std::string> types;
            for (const auto& r : RelationSchema::rules()) types.push_back(r.type);
            return fmt::format("정의되지 않은 관계 {}. 허용: {}", type_, fmt::join(types, ", "));
        }
        case Case::invalidRelation: {
            std::vector<std::string> pairs;
            if (const RelationRule* r = RelationSchema::rule(type_))
                for (const auto& p : r->pairs) pairs.push_back(p.from + " → " + p.to);
            std::sort(pairs.begin(), pairs.end());
            const std::string allowed = pairs.empty() ? std::string("-") : fmt::format("{}", fmt::join(pairs, ", "));
            return fmt::format("관계 {} 은 {} → {} 사이에 성립할 수 없음. 허용: {}", type_, from_, to_, allowed);
        }
        case Case::missingNode: return fmt::format("노드 {} 가 없음", nodeId_);
    }
    return {};
}

}  // namespace tessaloom
