#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomCore/LLM/Codex/CodexOAuthClient.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Ontology/OntologyPrompt.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"

#include <QDateTime>
#include <QUuid>
#include <fmt/format.h>

namespace tessaloom::SnapshotCatalog {
namespace {

double now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

DigestContent::Item item(std::string text, std::optional<std::string> status = std::nullopt,
                         std::optional<std::string> state = std::nullopt) {
    return {std::move(text), std::move(status), std::move(state), {"flask"}};
}

Digest digest(std::int64_t id, PeriodCalendar::Level level, const std::string& period, Digest::Status status,
              std::optional<std::string> model, std::int64_t attempts, std::optional<double> verifiedAt,
              DigestContent content, double activeSeconds) {
    const auto zone = DateText::currentTimeZoneId();
    const auto range = PeriodCalendar(zone).period(period);
    DigestMetrics metrics;
    metrics.activeSeconds = activeSeconds;
    metrics.sessions = 4;
    metrics.aiRequests = 6;
    metrics.resources = {{kSampleDocumentation, "Flask 공식 문서", 2400}, {"file:~/flask/app.py", "app.py", 5100}};
    Digest d;
    d.id = id;
    d.level = level;
    d.period = period;
    d.periodStart = range ? range->start : 0;
    d.periodEnd = range ? range->end : 0;
    d.tz = zone;
    d.taskKey = "flask";
    d.title = Digest::titleFor(level, "Flask 웹앱 개발", period);
    d.body = DigestRenderer::body(content, metrics);
    d.content = std::move(content);
    d.metrics = std::move(metrics);
    d.anchors = {"flask"};
    d.status = status;
    d.model = std::move(model);
    d.promptVersion = 1;
    d.inputHash = "preview";
    d.attempts = attempts;
    d.createdAt = 0;
    d.verifiedAt = verifiedAt;
    return d;
}

const char* kSampleStats =
    R"({"resources":2,"problems":0,"topics":1,"uncoveredRows":0,"laterItems":0,"offTaskRows":0,"tasksCreated":0,)"
    R"("tasksMerged":0,"sessions":1,"sessionsExtended":0,"unassignedRows":0})";

// A suggestion's stored context naming the task of `sampleTasks` it was filed for.
std::string fileContext(const std::string& taskKey) {
    return fmt::format(R"({{"titles":[],"tasks":[],"task":"{}","kind":"download"}})", taskKey);
}

}  // namespace

double todayAt(int hour, int minute) {
    const QDateTime at(QDate::currentDate(), QTime(hour, minute, 0));
    // Qt moves a clock time that a daylight-saving change skips to the next
    // existing one; a day without any gives now.
    if (!at.isValid()) return now();
    return static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0;
}

CollectorStatus readyStatus() {
    CollectorStatus s;
    s.running = true;
    s.accessibility = true;
    s.screenRecording = true;
    s.windowsNamedBy = RecordingReach::Namer::desktop;
    s.idleTold = true;
    return s;
}

CollectorStatus pausedStatus() {
    CollectorStatus s = readyStatus();
    s.paused = true;
    return s;
}

CodexAuthStatus sampleSignIn() { return {true, kSampleEmail, "plus", std::nullopt}; }

CodexUsage sampleUsage() {
    const double at = now();
    return {"plus", CodexUsage::Window{28.0, 18000, at + 3600}, CodexUsage::Window{57.0, 604800, at + 86400}};
}

std::vector<CodexModel> demoModels() {
    return {{"demo-judge", "GPT 판단 모델", std::nullopt},
            {"demo-organize", "GPT 정리 모델", std::nullopt},
            {"demo-chat", "GPT 채팅 모델", std::nullopt}};
}

DeviceCode sampleCode() {
    return {URLText::appendingPath(CodexOAuthClient::defaultIssuer, "codex/device"), "KQWT-MN48", "preview", 5,
            now() + 900};
}

std::vector<FileSuggestion> pendingFiles(int count) {
    std::vector<FileSuggestion> out;
    for (int i = 0; i < count; ++i) {
        FileSuggestion s;
        s.id = i + 1;
        s.path = fmt::format("/tmp/file{}.pdf", i);
        s.fileName = fmt::format("file{}.pdf", i);
        s.ts = now() - 420.0 * (i + 1);
        s.suggestedFolder = i % 2 ? "/tmp/강의자료" : "/tmp/학교/보고서";
        s.reason = "최근에 보던 강의 페이지와 같은 과목의 자료예요.";
        s.confidence = 0.9;
        s.source = "llm";
        s.status = "pending";
        s.context = fileContext(i % 2 ? "stats" : "flask");
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<FileSuggestion> decidedFiles(int count) {
    std::vector<FileSuggestion> out;
    for (int i = 0; i < count; ++i) {
        FileSuggestion s;
        s.id = 100 + i;
        s.fileName = fmt::format("report{}.pdf", i);
        s.path = "/tmp/" + s.fileName;
        s.suggestedFolder = "/tmp/학교";
        s.ts = now() - 3600.0 * (i + 1);
        s.confidence = 0.9;
        s.source = "llm";
        if (i == 1) {
            s.status = "ignored";
        } else {
            s.status = "moved";
            s.movedTo = "/tmp/학교/" + s.fileName;
        }
        // The last one names no task and shows without a field.
        if (i % 3 != 2) s.context = fileContext(i % 3 ? "stats" : "report");
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<TaskSummary> sampleTasks() {
    return {{1, "flask", "Flask 웹앱 개발", std::nullopt, 9600, todayAt(14, 32), 3, std::nullopt, std::nullopt},
            {2, "stats", "통계학 수업", std::nullopt, 3000, todayAt(12, 10), 1, std::nullopt, std::nullopt},
            {3, "report", "분기 성과 보고서", std::nullopt, 4500, todayAt(11, 45), 1, std::nullopt, std::nullopt}};
}

std::vector<TaskSummary> filedTasks() {
    auto tasks = sampleTasks();
    tasks[0].field = "산출물작성";
    tasks[1].field = "학습";
    tasks[2].field = "행정처리";
    return tasks;
}

std::vector<TaskSummary> themedTasks() {
    struct Row {
        const char* title;
        std::optional<std::string> theme;
        const char* type;
        double seconds;
        int hour, minute;
    };
    static const Row rows[] = {
        {"Ombrik 앱 기능·UI 고도화", "프로젝트", "코드작성", 5340, 14, 32},
        {"Tessaloom 파이프라인 변경사항 커밋·PR 및 그래프 확인", "프로젝트", "코드작성", 4860, 13, 10},
        {"기하학습 회귀 실습 노트북 완성", "학업", "복습", 1620, 12, 40},
        {"팀 AI 도구 요금제·환불 검토", "프로젝트", "문헌조사", 360, 11, 20},
        {"자료구조 기초 및 활용 수업 학습", "학업", "강의수강", 60, 10, 5},
        {"ERP 컨설팅 직무 지원 준비", "취업 준비", "면접·시험준비", 300, 9, 50},
        {"2026년 4분기 신입채용 지원서 작성", "취업 준비", "신청·지원", 240, 9, 10},
        {"분류 전 업무", std::nullopt, "기타", 120, 8, 0},
    };
    std::vector<TaskSummary> out;
    for (std::size_t r = 0; r < std::size(rows); ++r)
        out.push_back({static_cast<std::int64_t>(r + 1), "t" + std::to_string(r), rows[r].title, rows[r].type,
                       rows[r].seconds, todayAt(rows[r].hour, rows[r].minute), 1, rows[r].theme, std::nullopt});
    return out;
}

void loginStep(AppState& state) {
    state.phase = AppPhase::login;
    state.onboardingStep = OnboardingStep::login;
    state.selectedTab = MainTab::records;
    state.tasks().taskList = sampleTasks();
    state.files().fileSuggestions = pendingFiles(2);
    state.pendingCount = 6;
}

void permissionStep(AppState& state, PermissionGrants grants) {
    state.phase = AppPhase::permissions;
    state.onboardingStep = OnboardingStep::permissions;
    state.permissionGrants = grants;
    state.selectedTab = MainTab::records;
    state.tasks().taskList = sampleTasks();
    state.files().fileSuggestions = pendingFiles(2);
    state.pendingCount = 6;
}

void storageState(AppState& state) {
    using C = StorageUsage::Category;
    state.phase = AppPhase::ready;
    state.status = readyStatus();
    StorageUsage usage;
    usage.measuredWithDBStat = true;
    usage.bytes = {{C::screenshots, 38'400'000}, {C::screenText, 15'600'000}, {C::batchLog, 6'000'000},
                   {C::screenCards, 700'000},    {C::observations, 668'000},  {C::graph, 582'000},
                   {C::other, 152'000},          {C::aiRequests, 135'000},    {C::chatLibrary, 123'000},
                   {C::digests, 49'000}};
    usage.dailyGrowth = {{C::screenText, 520'000}, {C::batchLog, 200'000}, {C::screenCards, 23'000},
                         {C::observations, 22'000}, {C::graph, 19'000}};
    state.storage().storageUsage = usage;
    state.storage().retention = RetentionPolicy::standard;
    Consolidator::Report report;
    report.startedAt = todayAt(3, 12);
    report.finishedAt = todayAt(3, 13);
    report.weekly = 3;
    report.prunedDays = 2;
    report.reclaimedBytes = 8'400'000;
    state.storage().consolidationReport = report;
    state.storage().rawRecordsSince = "2026-09-08";
    state.storage().pruneConsented = true;
    state.tasks().taskList = sampleTasks();
    state.storage().retentionPins = {{1, RetentionPin::Kind::task, "report", 0},
                           {2, RetentionPin::Kind::period, "2026-09-15..2026-09-15", 0}};
}

void busyDay(AppState& state) {
    state.phase = AppPhase::ready;
    state.status = readyStatus();
    state.todayCount = 62;
    state.pendingCount = 6;
}

void pausedDay(AppState& state) {
    state.phase = AppPhase::ready;
    state.status = pausedStatus();
    state.todayCount = 8;
    state.pendingCount = 2;
    state.lastBatchText = QStringLiteral("14:05 정리 완료(새 업무 2개, 자료 5개)");
}

std::vector<Digest> sampleDigests() {
    using L = PeriodCalendar::Level;
    DigestContent a;
    a.summary = "로그인 흐름을 Flask 세션으로 옮기고 회원가입 폼 검증을 붙였다. 배포 설정은 아직 손대지 않았다.";
    a.progress = {item("로그인 오류(세션 만료)를 해결했다.", "evidenced"),
                  item("회원가입 폼 검증을 작성하는 중이다.", "in_progress"),
                  item("비밀번호 재설정 메일 구현을 AI에게 요청했다.", "requested")};
    a.problems = {item("세션 쿠키가 저장되지 않음", std::nullopt, "resolved")};
    a.openItems = {item("배포용 환경 변수 정리")};
    DigestContent b;
    b.summary = "Flask 웹앱 개발 업무 기록이 약 1시간 10분 있습니다. 로그인 페이지 레이아웃을 손봤다.";
    b.progress = {item("로그인 페이지 레이아웃을 손봤다.", "in_progress"),
                  item("Flask 공식 문서의 세션 설명을 읽었다.", "in_progress")};
    DigestContent c;
    c.summary = "9월에는 Flask 웹앱의 인증 흐름을 만들었다. 고친 요약: 발표 전에 배포까지 마치기로 했다.";
    return {digest(3, L::week, "2026-W39", Digest::Status::verified, "gpt-6-luna", 0, 0.0, std::move(a), 9600),
            digest(2, L::week, "2026-W38", Digest::Status::draft, std::nullopt, 3, std::nullopt, std::move(b), 4200),
            digest(1, L::month, "2026-09", Digest::Status::edited, std::nullopt, 0, 0.0, std::move(c), 21000)};
}

CleanupPreview sampleCleanup() {
    CleanupPreview preview;
    preview.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    preview.consentNeeded = true;
    auto digests = sampleDigests();
    preview.digests = {digests[0], digests[1]};
    PrunePlan plan;
    plan.days = {{"2026-09-01", {PruneCategory::batchLog, PruneCategory::screenText}},
                 {"2026-09-02", {PruneCategory::batchLog, PruneCategory::screenText}}};
    plan.counts = {{PruneCategory::screenText, 1234}, {PruneCategory::batchLog, 96}};
    plan.estimatedBytes = 9'800'000;
    plan.blockedReason = "2026-W37 주는 요약 확인 뒤 유예 기간(7일) 중이에요";
    plan.keptReasons = {"2026-W35 주 'Flask 웹앱 개발' 요약이 검증을 통과하지 못해 이 주 원문은 남겨 뒀어요. "
                        "업무 탭 요약의 '고치기'에서 확인하고 저장하면 유예 기간 뒤 정리돼요"};
    plan.consentNeeded = true;
    preview.plan = std::move(plan);
    return preview;
}

std::string samplePrompt() {
    std::string text = "NOW: 2026-09-28 14:35\n"
                       "TASK_TYPES: 문헌조사, 시장조사, 문서작성, 발표자료, 코드작성, 회의, 메신저대응, 강의수강, 복습, "
                       "데이터정리, 기타\n"
                       "OPEN_TASKS:\n"
                       "- id=t12 | Flask 웹앱 개발 | 코드작성 | topics: 로그인 흐름 구현\n"
                       "ROWS (row | time | dwell | app | type | title | uri) \u2014 assign every row:";
    for (int n = 1; n <= 14; ++n)
        text += fmt::format("\n{} | 14:{:02}-14:{:02} | {}s | Chrome | Documentation | Flask 공식 문서 {} | {}", n,
                            n + 20, n + 21, 7 * n + 40, n, kSampleDocumentation);
    return text;
}

std::vector<BatchRecord> sampleBatches(bool failedFirst) {
    const double newest = todayAt(14, 35);
    std::vector<BatchRecord> out;
    for (int i = 0; i < 40; ++i) {
        BatchRecord b;
        b.id = 212 - i;
        b.startedAt = newest - 300.0 * i;
        b.rowCount = 6;
        b.model = "gpt-6-luna";
        b.status = "ok";
        b.promptTokens = 3120;
        b.completionTokens = 840;
        b.stats = kSampleStats;
        if (i == 0) {
            b.systemPrompt = OntologyPrompt::system();
            b.userPrompt = samplePrompt();
            if (failedFirst) {
                b.status = "failed";
                b.promptTokens = 0;
                b.completionTokens = 0;
                b.error = "연결 실패: 요청 시간 초과";
                b.stats.reset();
            } else {
                b.rawResponse = R"({"id":"resp_0a91","object":"response","model":"gpt-6-luna",)"
                                R"("output":[{"type":"function_call","name":"assign_rows"}]})";
                b.llmPatch = R"({ "rows" : [ { "reason" : "로그인 예제 확인", "resource" : true, "rows" : "1", )"
                             R"("task" : "A" } ], "tasks" : [ { "id" : "t12", "match" : "existing", "ref" : "A" } ] })";
                b.appliedPatch = "row | task | resource\n1 | Flask 웹앱 개발 | 로그인 예제 확인\n"
                                 "2 | Flask 웹앱 개발 | 자료 아님 | 내용 없음";
            }
        }
        out.push_back(std::move(b));
    }
    return out;
}

Recording sampleRecording(const std::string& audioPath, const std::string& textPath) {
    Recording r;
    r.id = 7;
    r.startedAt = todayAt(15, 32);
    r.endedAt = r.startedAt + 3130;
    r.duration = 3130;
    r.audioPath = audioPath;
    r.textPath = textPath;
    r.title = "자료구조 3주차 강의";
    r.summary = "연결 리스트와 스택의 구현을 예제로 설명한 강의.";
    r.transcript = "오늘은 연결 리스트를 봅니다.\n노드는 값과 다음 노드를 가리키는 포인터를 가집니다.\n"
                   "스택은 리스트 앞쪽에서 넣고 뺍니다.";
    r.status = Recording::Status::ready;
    r.readyAt = now() - 172'800;
    return r;
}

}  // namespace tessaloom::SnapshotCatalog
