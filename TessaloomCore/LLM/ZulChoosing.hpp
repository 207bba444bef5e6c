#pragma once
#include <map>
#include <stop_token>
#include <string>

namespace tessaloom {

// One multiple-choice question: what to decide, and the options by label.
struct ZulQuestion {
    std::string instructions;
    std::map<std::string, std::string> options;  // label → option text

    bool operator==(const ZulQuestion&) const = default;
};

// A judge's answer to one question, unchecked: callers test the label
// against what they offered and the confidence against their threshold.
struct ZulChoice {
    std::string choice;
    double confidence = 0;
    std::map<std::string, double> probabilities;  // empty when the judge sent none

    bool operator==(const ZulChoice&) const = default;
};

// A multiple-choice judge: given one text (the state) and named questions,
// it answers each question with one of its option labels. Blocking; a call
// may throw whatever its transport throws.
class ZulChoosing {
public:
    virtual ~ZulChoosing() = default;
    virtual std::string modelName() const = 0;
    // Question id → choice; an entry may be missing for a question.
    virtual std::map<std::string, ZulChoice> choose(const std::string& state,
                                                    const std::map<std::string, ZulQuestion>& questions,
                                                    std::stop_token stop = {}) = 0;
};

}  // namespace tessaloom
