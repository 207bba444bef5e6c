#pragma once
// A migrated database seeded with every kind of record the chat reads: a
// small work graph around a report task and a private project's task, raw
// screen text, screen cards, a digest, a coding-assistant message, a
// recording, the frozen ledger rows of a pruned day and a past conversation.
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/TestSupport.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace tessaloom::testing {

struct SeededRecords {
    static constexpr double kNow = 1'765'000'000;  // early December 2025
    static constexpr double kDay = 86400;

    TempDatabase database;
    std::int64_t theme = 0, report = 0, secret = 0, reportSession = 0, secretSession = 0, app = 0, resource = 0,
                 problem = 0, later = 0;
    std::int64_t reportObservation = 0, secretObservation = 0, looseObservation = 0;
    std::int64_t reportCard = 0, secretCard = 0, digest = 0, chat = 0, recording = 0;
    std::string privateProject, openProject, pastConversation, pastMessage;

    TLDatabase& db() { return database.get(); }

    std::int64_t node(Connection& c, const char* label, const std::string& key, const std::string& title,
                      const std::string& props = "{}", double at = kNow - 3 * kDay) {
        c.run("INSERT INTO nodes (label, key, title, props, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)", label,
              key, title, props, at, at);
        return c.lastInsertRowid();
    }
    void edge(Connection& c, std::int64_t src, std::int64_t dst, const char* type) {
        c.run("INSERT INTO edges (src, dst, type, first_at, last_at) VALUES (?, ?, ?, ?, ?)", src, dst, type, kNow, kNow);
    }
    std::int64_t observation(Connection& c, const std::string& title, const std::string& text,
                             std::optional<std::int64_t> task, double at) {
        c.run("INSERT INTO text_snapshots (hash, source, text, created_at) VALUES (?, 'ax', ?, ?)", title + text, text, at);
        const auto textID = c.lastInsertRowid();
        c.run("INSERT INTO observations (ts, trigger_kind, app_bundle, app_name, window_title, text_id, task_id) "
              "VALUES (?, 'focus', 'org.libreoffice', 'LibreOffice', ?, ?, ?)",
              at, title, textID, task);
        return c.lastInsertRowid();
    }
    std::int64_t card(Connection& c, std::int64_t observationID, const std::string& activity, const std::string& content) {
        c.run("INSERT INTO screen_cards (ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, kind, "
              "created_at) VALUES (?, ?, 1, 'org.libreoffice', 'LibreOffice', ?, ?, 'document', ?)",
              kNow - 3 * kDay, kNow - 3 * kDay + 60, activity, content, kNow);
        const auto id = c.lastInsertRowid();
        c.run("UPDATE observations SET card_id = ? WHERE id = ?", id, observationID);
        return id;
    }

    SeededRecords() {
        ProjectStore projects(db());
        ChatProject priv("비밀 프로젝트", "내부 설계");
        priv.memoryMode = ProjectMemoryMode::projectOnly;
        ChatProject open("공개 프로젝트", "보고서");
        projects.save(priv);
        projects.save(open);
        privateProject = priv.id;
        openProject = open.id;

        const auto dayKey = PeriodCalendar::current().day(kNow - 2 * kDay);
        db().write([&](Connection& c) {
            theme = node(c, "Theme", "theme:report", "보고서 작업");
            report = node(c, "Task", "task:quarterly-report", "분기 보고서 작성",
                          R"({"active_seconds":7200,"last_active":1764900000})");
            secret = node(c, "Task", "task:secret", "비밀 설계 검토", R"({"active_seconds":600})");
            reportSession = node(c, "Session", "session:1", "보고서 세션", R"({"summary":"표 정리"})");
            secretSession = node(c, "Session", "session:2", "설계 세션");
            app = node(c, "App", "app:writer", "LibreOffice Writer");
            resource = node(c, "Resource", "res:sales", "매출 자료");
            problem = node(c, "Problem", "problem:1", "표 서식 깨짐", fmt_at(kNow - 2 * kDay));
            later = node(c, "LaterItem", "later:1", "그래프 추가", fmt_at(kNow - 2 * kDay));
            edge(c, report, theme, "PART_OF");
            edge(c, reportSession, report, "PART_OF");
            edge(c, secretSession, secret, "PART_OF");
            edge(c, reportSession, app, "TOUCHED");
            edge(c, secretSession, app, "TOUCHED");
            edge(c, reportSession, resource, "TOUCHED");
            edge(c, reportSession, problem, "HIT");
            edge(c, problem, resource, "RESOLVED_BY");
            edge(c, later, report, "FOR");
            c.run("INSERT INTO project_tasks VALUES (?, ?)", secret, privateProject);

            reportObservation = observation(c, "분기 보고서 초안", "매출 보고서 본문 초안", report, kNow - 3 * kDay);
            secretObservation = observation(c, "설계 문서", "비밀 보고서 설계 메모", secret, kNow - 3 * kDay);
            looseObservation = observation(c, "메모장", "점심 보고서 메뉴", std::nullopt, kNow - 3 * kDay);
            reportCard = card(c, reportObservation, "보고서 편집", "분기 보고서의 매출 표를 수정");
            secretCard = card(c, secretObservation, "설계 검토", "비밀 보고서 설계를 검토");

            c.run("INSERT INTO digests (level, period, period_start, period_end, tz, task_key, title, body, structured, "
                  "metrics, anchors, status, prompt_version, input_hash, created_at) VALUES ('week', '2025-W48', ?, ?, "
                  "'UTC', 'task:quarterly-report', '분기 보고서 주간 요약', '보고서 초안을 완성했다', '{}', "
                  "'{\"activeSeconds\":3600}', '[\"task:quarterly-report\"]', 'verified', 1, 'h', ?)",
                  kNow - 7 * kDay, kNow, kNow);
            digest = c.lastInsertRowid();
            c.run("INSERT INTO chat_messages (ts, tool, session_id, cwd, text, ingested_at, task_id) VALUES (?, "
                  "'claude', 's1', '/home/me/report', '보고서 표를 정리해줘', ?, ?)",
                  kNow - 3 * kDay, kNow, report);
            chat = c.lastInsertRowid();
            c.run("INSERT INTO recordings (started_at, ended_at, duration, audio_path, title, summary, transcript, "
                  "status, task_id) VALUES (?, ?, 65, '/tmp/a.m4a', '주간 회의', '일정 논의', "
                  "'회의에서 보고서 일정을 논의했다', 'ready', ?)",
                  kNow - 3 * kDay, kNow - 3 * kDay + 65, report);
            recording = c.lastInsertRowid();

            for (auto [task, kind, target, seconds] :
                 {std::tuple{"task:quarterly-report", "task", "task:quarterly-report", 3600.0},
                  std::tuple{"task:quarterly-report", "resource", "res:sales", 1800.0},
                  std::tuple{"task:quarterly-report", "app", "app:writer", 1200.0},
                  std::tuple{"task:secret", "task", "task:secret", 900.0},
                  std::tuple{"", "task", "", 600.0}})
                c.run("INSERT INTO usage_ledger (day, task_key, target_kind, target_key, seconds, first_at, last_at, "
                      "frozen) VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
                      dayKey, task, kind, target, seconds, kNow - 2 * kDay, kNow - 2 * kDay);
        });

        ChatStore store(db());
        ChatConversation past;
        past.title = "지난 회의 정리";
        past.updatedAt = kNow - 5 * kDay;
        ConversationMessage question(past.id, "user", "지난주 보고서 회의 내용을 요약해줘", "complete");
        question.createdAt = kNow - 5 * kDay;
        ConversationMessage answer(past.id, "assistant", "보고서 회의에서는 일정과 표 구성을 정했습니다.", "complete");
        answer.createdAt = kNow - 5 * kDay + 1;
        store.startTurn(past, question, answer);
        pastConversation = past.id;
        pastMessage = answer.id;
    }

    static std::string fmt_at(double at) { return "{\"at\":" + std::to_string(static_cast<std::int64_t>(at)) + "}"; }
};

}  // namespace tessaloom::testing
