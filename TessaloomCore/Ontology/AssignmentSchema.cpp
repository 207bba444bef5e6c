#include "TessaloomCore/Ontology/AssignmentSchema.hpp"

#include "TessaloomCore/Ontology/TBox.hpp"

namespace tessaloom::AssignmentSchema {

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

JSONValue typed(const char* type, const char* description = nullptr) {
    Object o{{"type", JSONValue(type)}};
    if (description) o["description"] = JSONValue(description);
    return o;
}

JSONValue withKey(JSONValue schema, const char* key, JSONValue value) {
    Object o = *schema.objectValue();
    o[key] = std::move(value);
    return o;
}

JSONValue strings(std::initializer_list<const char*> names) {
    Array a;
    for (const char* n : names) a.emplace_back(n);
    return a;
}

JSONValue object(Object properties, std::initializer_list<const char*> required) {
    return Object{{"type", JSONValue("object")}, {"properties", JSONValue(std::move(properties))},
                  {"required", strings(required)}};
}

JSONValue list(const char* description, JSONValue items) {
    return withKey(typed("array", description), "items", std::move(items));
}

}  // namespace

ToolSpec tool() {
    Array leaves;
    for (const auto& t : TBox::leafTaskTypes()) leaves.emplace_back(t);

    const JSONValue task = object(
        {{"ref", typed("string", "이 답 안에서만 쓰는 짧은 이름 (A, B, …). \"off\" 는 업무가 아니라 쓰지 않는다")},
         {"match", withKey(typed("string"), "enum", strings({"existing", "new"}))},
         {"id", typed("string", "match=existing 일 때 OPEN_TASKS 의 id")},
         {"title", typed("string", "match=new 일 때: 과목·프로젝트와 만들거나 배우는 것을 담은 짧은 한국어 제목")},
         {"goal",
          typed("string",
                "match=new 일 때 필수: 이 업무가 무엇을 위한 것인지 한국어 한 문장 (회사·과목·프로젝트, 행사·마감 등 "
                "맥락 포함. 예: 애커튼 테크놀로지 면접에서 발표할 직무 PT 준비). 목표를 말할 수 없으면 업무를 만들지 말고 "
                "그 행을 off 로. existing 인데 OPEN_TASKS 에 goal 이 없으면 채워도 됨")},
         {"task_type", withKey(typed("string"), "enum", JSONValue(std::move(leaves)))}},
        {"ref", "match"});

    const JSONValue row = object(
        {{"rows", typed("string", "행 번호 \"7\" 또는 범위 \"5-12\"")},
         {"task", typed("string",
                        "tasks 의 ref. 어떤 목표에도 기여하지 않는 행(오락, 목적 없는 탐색)은 \"off\". 아무것도 아닌 "
                        "행(잠금 화면, 앱 전환, 앱 이름이 Ombrik 인 기록 앱 창)은 null")},
         {"resource",
          typed("boolean",
                "이 행의 파일·페이지를 그 업무의 자료로 남길지. true: 읽거나 쓰거나 만든 것, 나중에 다시 찾을 것 (문서, "
                "코드, 노트북, 문서 페이지, 논문, Q&A, 영상, AI 대화). false: 보이기만 한 탭·창, 검색 결과, 빈 탭, "
                "로그인, 스쳐 간 목록·프로필·탐색 페이지, 알림·설정·사용량 페이지, 잠깐 본 채널. 애매하면 false")},
         {"reason", typed("string",
                          "이 행이 그 목표에 무엇으로 기여하는지 한국어 몇 단어 (예: 템플릿 문법 확인). 이탈이면 왜 어떤 "
                          "목표에도 안 쓰이는지, 없음이면 '내용 없음'")}},
        {"rows", "task", "resource", "reason"});

    const JSONValue work = object(
        {{"task", typed("string", "tasks 의 ref")},
         {"summary", typed("string", "이 행들에서 그 업무로 한 일, 한국어 한 문장")},
         {"topics", list("무엇에 관한 일인지 1~4개 (개념·기술·과목·문제 영역). 앱·사이트·플랫폼·프로젝트 이름과 '기타' "
                         "같은 채움말은 아님",
                         typed("string"))}},
        {"task", "summary", "topics"});

    const JSONValue problem = object({{"row", typed("integer", "ROWS의 행 번호")},
                                      {"kind", typed("string", "build, runtime, network, config 등")},
                                      {"message", typed("string")},
                                      {"resolved_by_row", typed("integer", "ROWS의 행 번호")}},
                                     {"row", "kind", "message"});

    const JSONValue later =
        object({{"row", typed("integer", "ROWS의 행 번호")}, {"text", typed("string")}}, {"row", "text"});

    const JSONValue parameters =
        object({{"tasks", list("이번 답에서 쓰는 업무들. rows 와 work 는 ref 로 가리킨다", task)},
                {"rows", list("모든 행을 빠짐없이. 연속 행이 같은 업무·같은 resource 값이면 \"5-12\" 처럼 범위로", row)},
                {"work", list("쓰인 업무마다 하나", work)},
                {"problems", list(nullptr, problem)},
                {"later_items", list(nullptr, later)}},
               {"tasks", "rows", "work"});

    return ToolSpec{std::string(functionName),
                    "Assign every activity row to the task it belongs to, and describe the work done per task.",
                    parameters};
}

}  // namespace tessaloom::AssignmentSchema
