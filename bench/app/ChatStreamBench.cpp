// What the GUI thread does once a frame while an answer streams: the text
// pieces and steps that arrived since the last frame applied to the live
// answer, which is then put in place of its shown copy; and the write of the
// whole answer that a step, source or artifact among them costs. Measured on
// an answer of 20,000 characters in a conversation of 40 messages.
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace tessaloom;

namespace {

// At a fast model's pace a frame gathers a few dozen pieces.
constexpr int kPiecesPerFrame = 48;
constexpr int kAnswerCharacters = 20'000;

ConversationMessage longAnswer() {
    std::string text;
    for (int i = 0; i < kAnswerCharacters / 10; ++i) text += i % 7 ? "보고서 표를 정리하고" : "| 1 | 2 |\n";
    ConversationMessage live("C", "assistant", text, "running");
    for (int i = 0; i < 12; ++i) live.sources.push_back({"node:" + std::to_string(i), "업무", "", std::string(300, 'y')});
    for (int i = 0; i < 10; ++i) live.steps.push_back("답변 작성 · 기록 검색");
    return live;
}

void BM_ChatCoalescedDeltaOnLongAnswer(benchmark::State& state) {
    std::vector<ConversationMessage> shown;
    for (int i = 0; i < 39; ++i)
        shown.emplace_back("C", i % 2 ? "assistant" : "user", std::string(600, 'x'), "complete");
    auto live = longAnswer();
    shown.push_back(live);
    const auto base = live;

    std::vector<ChatRunEvent> frame;
    for (int i = 0; i < kPiecesPerFrame; ++i) frame.push_back(ChatRunEvent::textPiece("다음 문장 "));
    frame.push_back(ChatRunEvent::step("답변 작성 · 기록 검색"));

    for (auto _ : state) {
        for (const auto& event : frame) ChatState::apply(live, event);
        auto it = std::ranges::find(shown, live.id, &ConversationMessage::id);
        *it = live;
        benchmark::DoNotOptimize(it->text.data());
        state.PauseTiming();
        live = base;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatCoalescedDeltaOnLongAnswer)->Unit(benchmark::kMicrosecond);

void BM_ChatLongAnswerStoredAtAStep(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("chat-stream-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        TLDatabase db((folder / "tessaloom.sqlite").string());
        ChatStore store(db);
        ChatConversation conversation;
        auto live = longAnswer();
        live.conversationID = conversation.id;
        store.startTurn(conversation, ConversationMessage(conversation.id, "user", "질문", "complete"), live);
        for (auto _ : state) {
            live.steps.push_back("답변 작성 · 기록 검색");
            store.save(live);
            live.steps.pop_back();
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ChatLongAnswerStoredAtAStep)->Unit(benchmark::kMicrosecond);

// Opening a conversation of 500 messages: what the controller reads and
// publishes before the transcript draws.
void BM_ChatOpenConversationOf500Messages(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("chat-open-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        TLDatabase db((folder / "tessaloom.sqlite").string());
        ChatStore store(db);
        ChatConversation conversation;
        conversation.title = "긴 대화";
        for (int turn = 0; turn < 250; ++turn) {
            ConversationMessage question(conversation.id, "user", "지난주 보고서 작업을 정리해줘 " + std::to_string(turn),
                                         "complete");
            auto answer = longAnswer();
            answer.text = Text::prefix(answer.text, 1'500);
            answer.conversationID = conversation.id;
            answer.status = "complete";
            answer.createdAt = question.createdAt;
            store.startTurn(conversation, question, answer);
        }
        ChatState chat(db, [] { return ChatBackend(); }, [] { return std::shared_ptr<LLMClient>(); });
        const auto listed = chat.conversations().front();
        for (auto _ : state) {
            chat.select(listed);
            benchmark::DoNotOptimize(chat.messages().size());
        }
        if (chat.messages().size() != 500) state.SkipWithError("the conversation did not open whole");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ChatOpenConversationOf500Messages)->Unit(benchmark::kMillisecond);

}  // namespace
