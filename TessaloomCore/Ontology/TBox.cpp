#include "TessaloomCore/Ontology/TBox.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>
#include <set>

namespace tessaloom {

const std::vector<TBox::TypeRow>& TBox::taskTypes() {
    static const std::vector<TypeRow> rows{
        {"정보수집", std::nullopt},   {"문헌조사", "정보수집"},     {"시장조사", "정보수집"},
        {"산출물작성", std::nullopt}, {"문서작성", "산출물작성"},   {"발표자료", "산출물작성"},
        {"코드작성", "산출물작성"},   {"커뮤니케이션", std::nullopt}, {"회의", "커뮤니케이션"},
        {"메신저대응", "커뮤니케이션"}, {"학습", std::nullopt},       {"강의수강", "학습"},
        {"복습", "학습"},             {"면접·시험준비", "학습"},    {"반복작업", std::nullopt},
        {"데이터정리", "반복작업"},   {"행정처리", std::nullopt},   {"신청·지원", "행정처리"},
        {"일정·공지확인", "행정처리"}, {"기타", std::nullopt},
    };
    return rows;
}

const std::vector<TBox::TypeRow>& TBox::resourceTypes() {
    static const std::vector<TypeRow> rows{
        {"참고자료", std::nullopt}, {"Documentation", "참고자료"}, {"QnA", "참고자료"}, {"Paper", "참고자료"},
        {"Video", "참고자료"},      {"AIChat", "참고자료"},        {"WebPage", "참고자료"}, {"Recording", "참고자료"},
        {"산출물", std::nullopt},   {"CodeFile", "산출물"},        {"Note", "산출물"},     {"Document", "산출물"},
        {"Design", "산출물"},       {"Preview", std::nullopt},     {"Message", std::nullopt},
    };
    return rows;
}

std::vector<std::string> TBox::leafTaskTypes() {
    std::set<std::string> parents;
    for (const auto& r : taskTypes())
        if (r.parent) parents.insert(*r.parent);
    std::vector<std::string> out;
    for (const auto& r : taskTypes())
        if (!parents.contains(r.name)) out.push_back(r.name);
    return out;
}

namespace {

// Drops white space and the middle dot U+00B7, so that "면접 시험준비" and
// "면접시험준비" both mean "면접·시험준비".
std::string squeezed(std::string_view text) {
    std::string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && (u_isUWhiteSpace(c) || c == 0x00B7)) continue;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

void seedOne(GraphTx& tx, std::string_view label, const std::vector<TBox::TypeRow>& rows, double at) {
    std::map<std::string, std::int64_t> ids;
    for (const auto& r : rows) ids[r.name] = tx.upsertNode(label, r.name, std::nullopt, r.name, {}, at);
    for (const auto& r : rows) {
        if (!r.parent) continue;
        auto child = ids.find(r.name);
        auto parent = ids.find(*r.parent);
        if (child == ids.end() || parent == ids.end()) continue;
        tx.upsertEdge(child->second, parent->second, EdgeType::subclassOf, {}, 0, at, false);
    }
}

}  // namespace

std::optional<std::string> TBox::leafType(std::string_view text) {
    const std::string wanted = squeezed(text);
    for (const auto& name : leafTaskTypes())
        if (squeezed(name) == wanted) return name;
    return std::nullopt;
}

void TBox::seed(GraphTx& tx, double at) {
    seedOne(tx, NodeLabel::taskType, taskTypes(), at);
    seedOne(tx, NodeLabel::resourceType, resourceTypes(), at);
}

}  // namespace tessaloom
