#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <cstdint>
#include <string>

namespace tessaloom {

// An edge write that breaks the relation schema. Nothing is written when it
// is raised; the caller's transaction decides the rest.
class OntologyError : public Error {
public:
    enum class Case { unknownRelation, invalidRelation, missingNode };

    static OntologyError unknownRelation(std::string type);
    static OntologyError invalidRelation(std::string type, std::string from, std::string to);
    static OntologyError missingNode(std::int64_t id);

    Case kase() const { return case_; }
    const std::string& type() const { return type_; }
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    std::int64_t nodeId() const { return nodeId_; }

    std::string description() const override;

    friend bool operator==(const OntologyError& a, const OntologyError& b) {
        return a.case_ == b.case_ && a.type_ == b.type_ && a.from_ == b.from_ && a.to_ == b.to_ &&
               a.nodeId_ == b.nodeId_;
    }

private:
    explicit OntologyError(Case c) : case_(c) {}
    Case case_;
    std::string type_;
    std::string from_;
    std::string to_;
    std::int64_t nodeId_ = 0;
};

}  // namespace tessaloom
