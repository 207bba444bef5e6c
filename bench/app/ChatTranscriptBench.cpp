// The transcript on the GUI thread: opening a conversation of 500 messages
// (laid out and drawn once), and one coalesced delta applied to a running
// answer of 20,000 characters through the answer renderer, laid out and
// drawn as the next frame would.
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/ChatTranscript.hpp"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace tessaloom;

namespace {

ConversationMessage message(const std::string& id, const std::string& role, std::string text,
                            const std::string& status = "complete") {
    ConversationMessage m("C", role, std::move(text), status);
    m.id = id;
    return m;
}

std::vector<ConversationMessage> conversation(int count) {
    std::vector<ConversationMessage> out;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(i);
        if (i % 2 == 0) out.push_back(message("q" + id, "user", "지난주 회의에서 정한 일을 알려 줘 " + id));
        else {
            auto answer = message("a" + id, "assistant",
                                  "## 요약\n\n- 보고서 초안을 **금요일**까지 씁니다 [1]\n- 표를 정리합니다\n\n"
                                  "| 항목 | 담당 |\n|---|---|\n| 보고서 | 나 |\n\n회의록을 참고했어요.");
            answer.sources = {{"node:1", "회의록", "", "발췌"}};
            answer.steps = {"기록 검색"};
            out.push_back(answer);
        }
    }
    return out;
}

void BM_TranscriptOpensFiveHundredMessages(benchmark::State& state) {
    const auto messages = conversation(500);
    for (auto _ : state) {
        ChatScreenState screen;
        ChatTranscript transcript(screen, ChatAnswerTextFactory::rendered());
        transcript.resize(900, 700);
        transcript.show();
        transcript.apply("C", messages, {}, false);
        QApplication::processEvents();
        benchmark::DoNotOptimize(transcript.grab());
    }
}
BENCHMARK(BM_TranscriptOpensFiveHundredMessages)->Unit(benchmark::kMillisecond);

void BM_TranscriptStreamedDeltaOnLongAnswer(benchmark::State& state) {
    ChatScreenState screen;
    ChatTranscript transcript(screen, ChatAnswerTextFactory::rendered());
    transcript.resize(900, 700);
    transcript.show();
    auto messages = conversation(int(state.range(1)));
    std::string text;
    // Paragraphs of a few lines each, as answers come.
    for (int i = 0; text.size() < 20'000; ++i) text += i % 6 == 5 ? "일정을 맞춥니다.\n\n" : "보고서 표를 정리하고 다음 주 일정을 맞춥니다. ";
    text += "\n\n";
    messages.push_back(message("q-live", "user", "이번 주를 정리해 줘"));
    messages.push_back(message("a-live", "assistant", text, "running"));
    transcript.apply("C", messages, {}, true);
    QApplication::processEvents();
    const std::string base = text;
    int round = 0;
    for (auto _ : state) {
        // A frame's worth of pieces.
        messages.back().text += "다음 문장을 이어서 씁니다. ";
        transcript.apply("C", messages, {}, true);
        QApplication::processEvents();
        if (state.range(0)) benchmark::DoNotOptimize(transcript.grab());
        if (++round % 200 == 0) {
            state.PauseTiming();
            messages.back().text = base;
            transcript.apply("C", messages, {}, true);
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TranscriptStreamedDeltaOnLongAnswer)->ArgNames({"drawn", "others"})->Args({0, 0})->Args({0, 38})->Args({1, 38})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The same delta on the answer renderer alone, for comparison.
void BM_AnswerViewDeltaAlone(benchmark::State& state) {
    std::string text;
    for (int i = 0; text.size() < 20'000; ++i) text += i % 6 == 5 ? "일정을 맞춥니다.\n\n" : "보고서 표를 정리하고 다음 주 일정을 맞춥니다. ";
    auto factory = ChatAnswerTextFactory::rendered();
    QWidget host;
    QWidget* view = factory.make(&host, [](const ChatSource&) {});
    host.resize(600, 4000);
    view->resize(600, 4000);
    host.show();
    factory.update(view, text, {});
    QApplication::processEvents();
    for (auto _ : state) {
        text += "다음 문장을 이어서 씁니다. ";
        factory.update(view, text, {});
        benchmark::DoNotOptimize(view->heightForWidth(600));
    }
}
BENCHMARK(BM_AnswerViewDeltaAlone)->Unit(benchmark::kMillisecond);

}  // namespace
