#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tessaloom {

int JudgeInput::lastRow() const {
    int last = 0;
    for (const auto& r : rows) last = std::max(last, r.row);
    return last;
}


std::string_view toString(RowKind kind) {
    switch (kind) {
        case RowKind::work: return "work";
        case RowKind::off: return "off";
        case RowKind::none: return "none";
    }
    return "none";
}

std::optional<RowKind> rowKind(std::string_view raw) {
    if (raw == "work") return RowKind::work;
    if (raw == "off") return RowKind::off;
    if (raw == "none") return RowKind::none;
    return std::nullopt;
}

std::vector<ActivityRow> JudgeState::unclassified() const {
    std::vector<ActivityRow> out;
    for (const auto& r : input.rows)
        if (!verdicts.contains(r.row)) out.push_back(r);
    return out;
}

std::vector<ActivityRow> JudgeState::workRows() const {
    std::vector<ActivityRow> out;
    for (const auto& r : input.rows) {
        auto it = verdicts.find(r.row);
        if (it != verdicts.end() && it->second.kind == RowKind::work) out.push_back(r);
    }
    return out;
}

std::vector<ActivityRow> JudgeState::unassigned() const {
    std::vector<ActivityRow> out;
    for (const auto& r : workRows())
        if (!assignment.rows.contains(r.row)) out.push_back(r);
    return out;
}

std::vector<ActivityRow> JudgeState::assignedRows() const {
    std::vector<ActivityRow> out;
    for (const auto& r : workRows()) {
        auto it = assignment.rows.find(r.row);
        if (it != assignment.rows.end() && it->second.task != AssignmentPatch::offTask) out.push_back(r);
    }
    return out;
}

std::string errorText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "알 수 없는 오류";
    }
}

PipelineError PipelineError::incomplete(std::string stage, std::vector<int> missing, std::vector<StageCall> calls) {
    PipelineError e(Case::incomplete);
    e.stage_ = std::move(stage);
    e.missing_ = std::move(missing);
    e.calls_ = std::move(calls);
    return e;
}

PipelineError PipelineError::stageFailed(std::string stage, std::exception_ptr underlying,
                                         std::vector<StageCall> calls) {
    PipelineError e(Case::stageFailed);
    e.stage_ = std::move(stage);
    e.underlyingText_ = errorText(underlying);
    e.underlying_ = std::move(underlying);
    e.calls_ = std::move(calls);
    return e;
}

PipelineError PipelineError::lostState() { return PipelineError(Case::lostState); }

std::string PipelineError::description() const {
    switch (case_) {
        case Case::incomplete: {
            std::string listed;
            for (std::size_t i = 0; i < missing_.size() && i < 10; ++i) {
                if (i) listed += ", ";
                listed += std::to_string(missing_[i]);
            }
            return fmt::format("{} 단계가 행 {}개를 판정하지 못함 ({})", stage_, missing_.size(), listed);
        }
        case Case::stageFailed: return stage_ + " 단계 호출 실패: " + underlyingText_;
        case Case::lostState: return "단계 사이에서 상태를 잃음";
    }
    return {};
}

}  // namespace tessaloom
