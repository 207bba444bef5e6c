#include "TessaloomCore/Models/RelationSchema.hpp"

namespace tessaloom {

RelationRule RelationRule::crossProduct(std::string type, const std::set<std::string>& from,
                                        const std::set<std::string>& to, std::string meaning, std::string standard) {
    RelationRule rule{std::move(type), {}, std::move(meaning), std::move(standard)};
    for (const auto& f : from)
        for (const auto& t : to) rule.pairs.insert({f, t});
    return rule;
}

std::set<std::string> RelationRule::from() const {
    std::set<std::string> out;
    for (const auto& p : pairs) out.insert(p.from);
    return out;
}

std::set<std::string> RelationRule::to() const {
    std::set<std::string> out;
    for (const auto& p : pairs) out.insert(p.to);
    return out;
}

const std::vector<RelationRule>& RelationSchema::rules() {
    // PART_OF, INSTANCE_OF, SUBCLASS_OF and BELONGS_TO list their pairs: as a
    // cross product they would also let a session join a theme, a task type
    // subclass a resource type, or a resource sit in a folder.
    static const std::vector<RelationRule> table = [] {
        const auto one = [](std::string type, std::string from, std::string to, std::string meaning,
                            std::string standard) {
            return RelationRule::crossProduct(std::move(type), {std::move(from)}, {std::move(to)}, std::move(meaning),
                                              std::move(standard));
        };
        return std::vector<RelationRule>{
            {"PART_OF", {{"Session", "Task"}, {"Task", "Theme"}}, "세션이 업무에, 업무가 분야에 속한다",
             "dcterms:isPartOf"},
            {"INSTANCE_OF", {{"Task", "TaskType"}, {"Resource", "ResourceType"}}, "업무·자료가 어떤 종류인지",
             "rdf:type"},
            {"SUBCLASS_OF", {{"TaskType", "TaskType"}, {"ResourceType", "ResourceType"}},
             "종류의 상하위 (코드작성 ⊂ 산출물작성)", "rdfs:subClassOf"},
            one("USED", "Session", "App", "세션에서 앱을 썼다 (초)",
                "prov:wasAssociatedWith + prov:qualifiedAssociation"),
            one("TOUCHED", "Session", "Resource", "세션에서 자료를 봤다·편집했다 (체류 초)",
                "prov:used + prov:qualifiedUsage"),
            RelationRule::crossProduct("ABOUT", {"Task", "Resource"}, {"Topic"}, "업무·자료의 주제", "dcterms:subject"),
            {"BELONGS_TO", {{"Resource", "Project"}, {"File", "Folder"}}, "자료가 프로젝트에, 파일이 폴더에 속한다",
             "prov:hadMember (역방향)"},
            one("ON", "Task", "Project",
                "업무의 프로젝트. 업무당 하나, 프로젝트당 하나 (1:1). 거기서 일한 시간이 가장 긴 업무가 그 "
                "프로젝트의 업무",
                "tl:onProject"),
            one("HIT", "Session", "Problem", "세션 중에 문제를 겪었다", "prov:wasGeneratedBy (역방향)"),
            one("RESOLVED_BY", "Problem", "Resource", "문제가 이 자료로 해결됐다", "tl:resolvedBy ⊂ prov:wasInfluencedBy"),
            one("SWITCHED_TO", "Session", "Session", "다음 세션으로 넘어갔다 (계획 / 막힘 / 딴짓)",
                "tl:switchedTo, tl:arrivedBy"),
            one("FOR", "LaterItem", "Task", "나중에 할 일이 어느 업무 것인지", "tl:forTask"),
            one("CREATED_DURING", "File", "Session", "파일이 이 세션 중에 생겼다", "prov:wasGeneratedBy"),
            one("DERIVED_FROM", "File", "Resource", "파일의 출처 (내려받은 URL 등)", "prov:wasDerivedFrom"),
        };
    }();
    return table;
}

const RelationRule* RelationSchema::rule(std::string_view type) {
    for (const auto& r : rules())
        if (r.type == type) return &r;
    return nullptr;
}

bool RelationSchema::allows(std::string_view type, std::string_view from, std::string_view to) {
    const RelationRule* r = rule(type);
    return r && r->pairs.contains(RelationPair{std::string(from), std::string(to)});
}

const std::vector<ClassDefinition>& ClassSchema::classes() {
    static const std::vector<ClassDefinition> table{
        {"Task", "업무", "prov:Activity", "하나의 목표를 가진 일. 여러 세션으로 이루어진다"},
        {"Theme", "분야", "skos:Concept", "업무를 묶는 넓은 분야. 업무는 분야 하나에 속한다"},
        {"Session", "세션", "prov:Activity", "한 업무를 이어서 한 시간 구간"},
        {"Resource", "자료", "prov:Entity", "본 것 또는 만든 것 (문서, 코드 파일, 웹페이지 …)"},
        {"App", "앱", "prov:SoftwareAgent", "활동에 쓴 프로그램"},
        {"Topic", "주제", "skos:Concept", "업무가 다루는 주제 태그"},
        {"Problem", "문제", "prov:Entity", "겪은 에러나 막힘. 자료가 아니라 상태"},
        {"Project", "프로젝트", "prov:Collection", "코드 파일들이 속한 저장소·폴더"},
        {"LaterItem", "나중에 할 일", "prov:Entity", "작업 중 들어온 요청이나 할 일"},
        {"File", "파일", "prov:Entity", "작업 중 새로 생긴 파일"},
        {"Folder", "폴더", "prov:Collection", "파일이 놓인 폴더"},
        {"TaskType", "업무 종류", "rdfs:Class", "업무의 분류 (문헌조사, 코드작성 …)"},
        {"ResourceType", "자료 종류", "rdfs:Class", "자료의 분류 (Documentation, QnA …)"},
    };
    return table;
}

const ClassDefinition* ClassSchema::definition(std::string_view label) {
    for (const auto& c : classes())
        if (c.label == label) return &c;
    return nullptr;
}

}  // namespace tessaloom
