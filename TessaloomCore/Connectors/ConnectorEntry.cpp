#include "TessaloomCore/Connectors/ConnectorEntry.hpp"

namespace tessaloom {

const std::vector<ConnectorEntry>& ConnectorEntry::all() {
    static const std::vector<ConnectorEntry> entries{
        {"gmail", "Gmail", "메일 검색과 읽기", "연결한 계정의 메일을 찾아 읽어요. 메일을 보내거나 수정하지 않아요.",
         {"지난주 받은 메일에서 내가 답해야 할 내용을 정리해 줘.", "최근 프로젝트 관련 메일의 결정 사항을 찾아 줘."}},
        {"drive", "Google Drive", "파일 검색과 문서 읽기",
         "Drive에서 파일을 찾고 문서를 읽어요. 파일을 만들거나 수정하지 않아요.",
         {"최근 작성한 기획서를 찾아 핵심 결정을 요약해 줘.", "내 Drive 자료를 바탕으로 발표 개요를 만들어 줘."}},
        {"github", "GitHub", "저장소, 코드와 PR 읽기",
         "접근 권한이 있는 저장소의 코드와 PR을 읽어요. 저장소를 변경하지 않아요.",
         {"내가 작업한 저장소의 구조와 주요 기능을 설명해 줘.", "최근 PR을 바탕으로 프로젝트 진행 상황을 정리해 줘."}},
        {"notion", "Notion", "페이지 검색과 읽기",
         "승인한 Notion 자료를 검색하고 페이지 내용을 읽어요. OMBRIK에서는 검색과 읽기만 실행해요.",
         {"최근 회의록에서 결정 사항과 다음 할 일을 찾아 줘.", "Notion에 정리한 자료를 바탕으로 계획을 세워줘."}},
        {"figma", "Figma", "디자인 파일과 화면 텍스트",
         "지정한 폴더에서 디자인 파일을 찾고, 화면과 레이어 이름 및 텍스트를 읽어요.",
         {"설정 화면 디자인을 찾아 표시된 문구를 알려 줘."}},
        {"slack", "Slack", "메시지 검색과 읽기", "연결한 사용자가 검색할 수 있는 메시지의 본문과 링크를 읽어요.",
         {"이번 주 디자인 회의 메시지에서 결정 사항을 찾아 줘."}},
        {"discord", "Discord", "지정한 채널의 메시지",
         "봇이 읽을 수 있는 지정 채널의 최근 100개 메시지를 검색하고 원문을 읽어요.",
         {"이 채널의 최근 메시지에서 다음 일정이 나온 부분을 찾아 줘."}},
        {"higgsfield", "Higgsfield", "생성 기록과 결과 읽기",
         "계정의 생성 기록과 결과를 읽어요. 새 이미지나 영상을 생성하지 않아요. 서비스에서 유료 구독을 요구할 수 있어요.",
         {"최근 Higgsfield 생성 기록을 찾아 결과를 정리해 줘."}},
        {"canva", "Canva", "디자인 검색과 기본 정보",
         "접근할 수 있는 디자인을 찾아 제목, 종류, 페이지 수와 수정 시각을 읽어요.",
         {"발표 디자인을 찾아 제목과 페이지 수를 정리해 줘."}},
        {"lovable", "Lovable", "프로젝트 검색과 코드 읽기",
         "승인한 워크스페이스에서 프로젝트를 찾고 설명과 코드 파일을 읽어요. 프로젝트를 수정하거나 배포하지 않아요.",
         {"워크스페이스에서 랜딩 페이지 프로젝트를 찾아 진행 상황을 알려 줘."}},
    };
    return entries;
}

std::optional<ConnectorEntry> ConnectorEntry::find(std::string_view id) {
    for (const auto& e : all())
        if (e.id == id) return e;
    return std::nullopt;
}

std::string ConnectorEntry::icon(std::string_view id) {
    if (id == "gmail" || id == "slack" || id == "discord") return "bubble.left.and.bubble.right";
    if (id == "drive") return "externaldrive";
    if (id == "github" || id == "lovable") return "chevron.left.forwardslash.chevron.right";
    if (id == "notion") return "doc.text";
    if (id == "figma" || id == "canva") return "paintbrush";
    if (id == "higgsfield") return "film";
    return "puzzlepiece.extension";
}

}  // namespace tessaloom
