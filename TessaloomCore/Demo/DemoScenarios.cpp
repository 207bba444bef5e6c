#include "TessaloomCore/Demo/DemoScenarios.hpp"

#include "TessaloomCore/Storage/EventStore.hpp"

#include <cmath>

namespace tessaloom::DemoScenarios {

namespace {

constexpr const char* kEvince = "org.gnome.Evince";
constexpr const char* kChrome = "google-chrome";
constexpr const char* kObsidian = "md.obsidian.Obsidian";
constexpr const char* kWriter = "libreoffice-writer";
constexpr const char* kKakao = "kakaotalk";
constexpr const char* kCursor = "cursor";
constexpr const char* kTerminal = "org.gnome.Terminal";
constexpr const char* kSlack = "slack";

Step step(double minutes, const char* bundle, const char* app, std::string title, std::optional<std::string> url = {},
          std::optional<std::string> doc = {}, std::optional<std::string> text = {}) {
    return Step{minutes, bundle, app, std::move(title), std::move(url), std::move(doc), std::move(text)};
}

}  // namespace

std::vector<Scenario> scenarios(const std::string& home) {
    const std::string notebook = "https://colab.research.google.com/drive/1Xw3EigenPractice";
    const std::string taskCard = home + "/dev/dashboard/src/components/TaskCard.tsx";
    const std::string taskList = home + "/dev/dashboard/src/components/TaskList.tsx";
    const std::string filterBar = home + "/dev/dashboard/src/components/FilterBar.tsx";
    const std::string cardDocs = "https://ui.shadcn.com/docs/components/card";
    const std::string localDashboard = "http://localhost:5173/dashboard";
    const std::string report = home + "/Documents/프로젝트/프로젝트_중간보고서.docx";

    Scenario study{10, {
        step(12, kEvince, "Evince", "week3_linear_algebra.pdf", {}, home + "/Documents/AI기초수학/week3_linear_algebra.pdf",
             "3주차 복습 노트: 고유값(eigenvalue)과 고유벡터(eigenvector)의 정의, 특성방정식 det(A - λI) = 0, "
             "대각화 가능 조건과 A = PDP⁻¹ 분해"),
        step(15, kChrome, "Google Chrome", "Eigenvectors and eigenvalues | Chapter 14, Essence of linear algebra - YouTube",
             "https://www.youtube.com/watch?v=PFDu9oVAE-g"),
        step(10, kObsidian, "Obsidian", "3주차 - AI기초수학 - Obsidian", {}, home + "/vault/AI기초수학/3주차.md",
             "# 3주차 고유값 분해\n- Av = λv 를 만족하는 v가 고유벡터\n- 대칭행렬은 직교 대각화 가능"),
        step(14, kChrome, "Google Chrome", "week3_practice.ipynb - Colab", notebook + "?usp=sharing#scrollTo=eigen", {},
             "import numpy as np\nw, v = np.linalg.eig(A)\n"
             "LinAlgError: Last 2 dimensions of the array must be square"),
        step(6, kChrome, "Google Chrome", "고유값 분해가 안 되는 경우 - Claude",
             std::string("https://") + kChatHost + "/chat/4f1c2a9e-eigen-square"),
        step(9, kChrome, "Google Chrome", "week3_practice.ipynb - Colab", notebook),
        step(4, kObsidian, "Obsidian", "3주차 - AI기초수학 - Obsidian", {}, home + "/vault/AI기초수학/3주차.md"),
    }};

    Scenario paperwork{13, {
        step(5, kChrome, "Google Chrome", "팀 프로젝트 중간보고서 양식 안내 - LMS",
             std::string("https://") + kCourseHost + "/notice/view?id=4821&utm_source=mail", {},
             "[공지] 팀 프로젝트 중간보고서 제출 안내\n마감: 9월 25일 23:59\n첨부한 양식을 사용하고 분량은 10쪽 이내로 작성하세요."),
        step(4, kEvince, "Evince", "중간보고서_양식.pdf", {}, home + "/Downloads/중간보고서_양식.pdf"),
        step(18, kWriter, "LibreOffice Writer", "프로젝트_중간보고서.docx", {}, report,
             "1. 프로젝트 개요\n본 프로젝트는 학습 활동 기록을 자동으로 정리하는 도구를 만든다.\n2. 진행 상황"),
        step(6, kChrome, "Google Chrome", "팀 일정표 - Google Sheets",
             "https://docs.google.com/spreadsheets/d/1TeamSchedule/edit#gid=0"),
        step(3, kKakao, "KakaoTalk", "프로젝트 팀방", {}, {},
             "하람: 보고서 3장 시스템 구조도는 제가 그릴게요. 내일까지 드릴게요"),
        step(12, kWriter, "LibreOffice Writer", "프로젝트_중간보고서.docx", {}, report),
        step(3, kChrome, "Google Chrome", "받은편지함 - Gmail", std::string("https://") + kMailHost + "/mail/u/0/#inbox"),
    }};

    Scenario frontend{14 + 1.0 / 30, {
        step(9, kCursor, "Cursor", "TaskCard.tsx — dashboard", {}, taskCard),
        step(13, kChrome, "Google Chrome", "Card - shadcn/ui", cardDocs, {},
             "Card\nDisplays a card with header, content, and footer.\n<Card><CardHeader><CardTitle>"),
        step(11, kCursor, "Cursor", "TaskCard.tsx — dashboard", {}, taskCard),
        step(3, kChrome, "Google Chrome", "Dashboard", localDashboard),
        step(4, kTerminal, "Terminal", "dashboard — npm run dev", {}, {},
             "Warning: Each child in a list should have a unique \"key\" prop.\n\nCheck the render method of `TaskList`."),
        step(2, kChrome, "Google Chrome", "each child in a list should have a unique key prop - Google 검색",
             "https://www.google.com/search?q=each+child+in+a+list+should+have+a+unique+key+prop"),
        step(9, kChrome, "Google Chrome", "Understanding unique keys for array children in React.js - Stack Overflow",
             "https://stackoverflow.com/questions/28329382/understanding-unique-keys-for-array-children-in-react-js"),
        step(12, kCursor, "Cursor", "TaskList.tsx — dashboard", {}, taskList),
        step(3, kChrome, "Google Chrome", "Dashboard", localDashboard),
        step(4, kSlack, "Slack", "디자인팀 - Slack", {}, {}, "지은: 대시보드 카드 사이 간격을 16px로 맞춰 주실 수 있을까요?"),
        step(6, kChrome, "Google Chrome", "출근길 플레이리스트 - YouTube", "https://www.youtube.com/watch?v=commute-mix"),
        step(10, kCursor, "Cursor", "TaskCard.tsx — dashboard", {}, taskCard),
    }};

    Scenario filter{16, {
        step(8, kCursor, "Cursor", "FilterBar.tsx — dashboard", {}, filterBar),
        step(5, kChrome, "Google Chrome", "Card - shadcn/ui", cardDocs),
        step(7, kChrome, "Google Chrome", "Select - shadcn/ui", "https://ui.shadcn.com/docs/components/select", {},
             "Select\nDisplays a list of options for the user to pick from—triggered by a button."),
        step(9, kCursor, "Cursor", "FilterBar.tsx — dashboard", {}, filterBar),
        step(3, kChrome, "Google Chrome", "Dashboard", localDashboard),
    }};

    return {study, paperwork, frontend, filter};
}

std::vector<std::pair<Observation, std::optional<std::string>>> observations(double dayStart, const std::string& home) {
    std::vector<std::pair<Observation, std::optional<std::string>>> out;
    for (const Scenario& scenario : scenarios(home)) {
        double clock = dayStart + scenario.startHour * 3600;
        for (const Step& s : scenario.steps) {
            const double end = clock + s.minutes * 60;
            for (double t = clock; t < end; t += 60) {
                const bool first = t == clock;
                Observation o;
                o.ts = t;
                o.trigger = first ? "demo" : "periodic";
                o.appBundle = s.bundle;
                o.appName = s.app;
                o.windowTitle = s.title;
                o.url = s.url;
                o.docPath = s.doc;
                o.resourceRelevant = true;
                o.offTask = false;
                out.emplace_back(std::move(o), first ? s.text : std::nullopt);
            }
            clock = end;
        }
    }
    return out;
}

int seed(EventStore& store, double dayStart, const std::string& home) {
    int written = 0;
    for (auto& [observation, text] : observations(dayStart, home)) {
        if (text) observation.textId = store.upsertText(*text, "demo", observation.ts);
        store.insert(observation);
        ++written;
    }
    return written;
}

}  // namespace tessaloom::DemoScenarios
