#include "TessaloomCore/Demo/DemoGraph.hpp"

#include "TessaloomCore/Memory/Digest.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"

#include <cmath>

namespace tessaloom::DemoGraph {
namespace {

struct Use {
    std::string key;  // resource key or app id
    std::string title;
    std::string subtype;  // resources only
    double seconds = 0;
    double minutesBeforeEnd = 0;
    std::string project;  // "file:" key of the project folder, or empty
};

struct SessionSpec {
    double hoursAgo = 0;  // its end, before now
    double minutes = 0;
    std::string title;
    std::vector<std::string> summaries;
    std::vector<Use> resources;
    std::vector<Use> apps;
    std::vector<std::string> problems;
};

struct TaskSpec {
    std::string key;
    std::string title;
    std::string type;
    std::string theme;  // empty: none
    std::vector<std::string> topics;
    std::vector<std::string> later;
    std::vector<SessionSpec> sessions;
};

std::vector<TaskSpec> specs() {
    const Use vscode{"code", "Visual Studio Code", "", 0, 0, ""};
    const Use firefox{"firefox", "Firefox", "", 0, 0, ""};
    const auto app = [](Use u, double seconds, double before) {
        u.seconds = seconds;
        u.minutesBeforeEnd = before;
        return u;
    };
    return {
        {"task-api",
         "API 서버 리팩터링",
         "코드작성",
         "프로젝트",
         {"인증", "캐시", "라우팅"},
         {"토큰 만료 테스트 추가"},
         {{0.5, 95, "라우터 정리", {"라우터를 모듈별로 나눴다", "캐시 계층을 붙였다", "인증 미들웨어 순서를 고쳤다"},
           {{"file:~/proj/api/src/server.ts", "server.ts", "CodeFile", 1800, 2, "file:~/proj/api"},
            {"file:~/proj/api/src/cache.ts", "cache.ts", "CodeFile", 900, 6, "file:~/proj/api"},
            {"file:~/proj/api/NOTES.md", "NOTES.md", "Note", 240, 9, "file:~/proj/api"},
            {"https://expressjs.com/en/guide/routing.html", "Express 라우팅", "Documentation", 420, 4, ""},
            {"https://developer.mozilla.org/ko/docs/Web/HTTP/Caching", "HTTP 캐싱", "Documentation", 300, 12, ""}},
           {app(vscode, 3600, 2), app(firefox, 900, 4)},
           {"캐시 무효화 타이밍"}},
          {26, 60, "인증 흐름 검토", {"토큰 갱신 흐름을 검토했다"},
           {{"file:~/proj/api/src/auth.ts", "auth.ts", "CodeFile", 1500, 10, "file:~/proj/api"},
            {"https://jwt.io/introduction", "JWT 소개", "Documentation", 600, 20, ""}},
           {app(vscode, 2400, 10), app(firefox, 600, 20)},
           {}}}},
        {"task-thesis",
         "졸업 논문 3장 쓰기",
         "문서작성",
         "",
         {"실험 설계", "선행 연구"},
         {"참고문헌 형식 맞추기"},
         {{3, 80, "3장 초안", {"실험 설계 절을 썼다", "표 3.1을 정리했다"},
           {{"file:~/Documents/thesis/chapter3.docx", "chapter3.docx", "Document", 3000, 5, ""},
            {"https://scholar.google.com/citations?user=x", "Google Scholar", "Paper", 500, 30, ""}},
           {app({"libreoffice-writer", "LibreOffice Writer", "", 0, 0, ""}, 3000, 5), app(firefox, 700, 30)},
           {}}}},
        {"task-ml",
         "머신러닝 강의 복습",
         "복습",
         "",
         {"경사하강법"},
         {},
         {{30, 50, "4주차 복습", {"경사하강법 강의를 다시 봤다"},
           {{"https://lms.hanul.ac.kr/course/ml/week4", "4주차 강의", "Video", 2400, 10, ""}},
           {app(firefox, 2700, 10)},
           {}}}},
        {"task-meeting",
         "팀 회의 준비",
         "회의",
         "",
         {},
         {},
         {{50, 25, "안건 정리", {"회의 안건을 정리했다"},
           {{"https://mail.google.com/mail/u/0/#inbox/1", "안건 메일", "Message", 600, 5, ""}},
           {app({"slack", "Slack", "", 0, 0, ""}, 900, 5)},
           {}}}},
        {"task-shopping", "장보기 목록", "기타", "", {}, {}, {{75, 5, "목록 정리", {}, {}, {}, {}}}},
    };
}

}  // namespace

std::vector<std::string> firstTaskFiles() {
    return {"proj/api/src/server.ts", "proj/api/src/cache.ts", "proj/api/NOTES.md", "proj/api/src/auth.ts"};
}

Written write(TLDatabase& db, double now) {
    Written written;
    db.write([&](Connection& c) {
        GraphTx tx(c);
        TBox::seed(tx, now - 90 * 86400);
        for (const TaskSpec& task : specs()) {
            double lastActive = 0, active = 0;
            for (const auto& s : task.sessions) {
                lastActive = std::max(lastActive, now - s.hoursAgo * 3600);
                active += s.minutes * 60;
            }
            const std::int64_t taskId =
                tx.upsertNode(NodeLabel::task, task.key, std::nullopt, task.title,
                              {{"active_seconds", active}, {"last_active", lastActive}}, lastActive);
            written.tasks.push_back(taskId);
            if (const auto type = tx.node(NodeLabel::taskType, task.type))
                tx.upsertEdge(taskId, type->id, EdgeType::instanceOf, {}, 0, lastActive, false);
            if (!task.theme.empty()) ThemeGraph::attach(taskId, task.theme, tx, lastActive);
            for (std::size_t i = 0; i < task.topics.size(); ++i) {
                const auto topic = tx.upsertNode(NodeLabel::topic, "topic:" + task.topics[i], std::nullopt,
                                                 task.topics[i], {}, lastActive);
                for (std::size_t hit = 0; hit < task.topics.size() - i; ++hit)
                    tx.upsertEdge(taskId, topic, EdgeType::about, {}, 0, lastActive, true);
            }
            for (const auto& later : task.later) {
                const auto item = tx.upsertNode(NodeLabel::laterItem, "later:" + later, std::nullopt, later, {}, lastActive);
                tx.upsertEdge(item, taskId, EdgeType::forTask, {}, 0, lastActive, true);
            }
            for (std::size_t n = 0; n < task.sessions.size(); ++n) {
                const SessionSpec& s = task.sessions[n];
                const double end = now - s.hoursAgo * 3600, start = end - s.minutes * 60;
                JSONValue::Array summaries;
                for (const auto& line : s.summaries) summaries.emplace_back(line);
                const auto session = tx.upsertNode(NodeLabel::session, task.key + "-s" + std::to_string(n), std::nullopt,
                                                   s.title,
                                                   {{"start", start}, {"end", end}, {"summaries", JSONValue(summaries)}}, end);
                if (task.key == "task-api") written.sessionsOfFirst.push_back(session);
                tx.upsertEdge(session, taskId, EdgeType::partOf, {}, 0, end, false);
                for (const Use& r : s.resources) {
                    const auto resource = tx.upsertNode(NodeLabel::resource, r.key, r.subtype, r.title, {}, end);
                    tx.upsertEdge(session, resource, EdgeType::touched, {}, r.seconds, end - r.minutesBeforeEnd * 60, true);
                    if (!r.project.empty()) {
                        const auto project = tx.upsertNode(NodeLabel::project, r.project, std::nullopt,
                                                           r.project.substr(r.project.find_last_of('/') + 1), {}, end);
                        tx.upsertEdge(resource, project, EdgeType::belongsTo, {}, 0, end, false);
                    }
                }
                for (const Use& a : s.apps) {
                    const auto node = tx.upsertNode(NodeLabel::app, a.key, std::nullopt, a.title, {}, end);
                    tx.upsertEdge(session, node, EdgeType::used, {}, a.seconds, end - a.minutesBeforeEnd * 60, true);
                }
                for (const auto& p : s.problems) {
                    const auto problem = tx.upsertNode(NodeLabel::problem, "problem:" + p, std::nullopt, p, {}, end);
                    tx.upsertEdge(session, problem, EdgeType::hit, {}, 0, end, true);
                }
            }
        }
        // Three digests of the first task: a verified week, a draft week
        // whose narration failed three times, and an edited month.
        const auto digest = [&](PeriodCalendar::Level level, double start, double end, Digest::Status status,
                                int attempts, std::string body) {
            Digest d;
            d.level = level;
            d.period = level == PeriodCalendar::Level::week ? "w" + std::to_string(static_cast<long long>(start))
                                                            : "m" + std::to_string(static_cast<long long>(start));
            d.periodStart = start;
            d.periodEnd = end;
            d.tz = "Asia/Seoul";
            d.taskKey = "task-api";
            d.title = Digest::titleFor(level, "API 서버 리팩터링", d.period);
            d.body = std::move(body);
            d.status = status;
            d.attempts = attempts;
            d.createdAt = now;
            DigestStore::save(c, d);
        };
        const double week = 7 * 86400;
        const double monday = now - std::fmod(now - 345600 + 32400, week);  // the Monday 00:00 in Seoul of this week
        digest(PeriodCalendar::Level::week, monday - week, monday, Digest::Status::verified, 1,
               "**요약** 라우터를 모듈별로 나누고 캐시를 붙였다.\n\n- 인증 미들웨어 순서 수정\n- `cache.ts` 추가");
        digest(PeriodCalendar::Level::week, monday - 2 * week, monday - week, Digest::Status::draft, 3,
               "기록을 모아 만든 초안: 인증 흐름 검토, JWT 문서 읽기");
        digest(PeriodCalendar::Level::month, monday - 5 * week, monday - week, Digest::Status::edited, 2,
               "한 달 동안 API 서버의 *구조*를 정리했다.");
    });
    return written;
}

}  // namespace tessaloom::DemoGraph
