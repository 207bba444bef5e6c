#include "TessaloomCore/LLM/ChatStream.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "support/LoopbackServer.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace tessaloom;
using json = nlohmann::json;

namespace {

// About 1 MB of a Codex answer stream: text deltas, argument deltas, the
// finished call and the completion.
std::string codexStream() {
    std::string out;
    int i = 0;
    while (out.size() < 1'000'000) {
        const json text = {{"type", "response.output_text.delta"}, {"item_id", "msg_1"}, {"output_index", 0},
                           {"delta", "조각 " + std::to_string(i++) + " of the streamed answer text, "}};
        const json args = {{"type", "response.function_call_arguments.delta"}, {"item_id", "fc_1"},
                           {"delta", R"({"rows":[{"n":)" + std::to_string(i) + "}]"}};
        out += "event: response.output_text.delta\ndata: " + text.dump() + "\n\n";
        out += "event: response.function_call_arguments.delta\ndata: " + args.dump() + "\n\n";
    }
    const json done = {{"type", "response.output_item.done"},
                       {"item", {{"type", "function_call"}, {"arguments", R"({"rows":[{"n":1,"task":"T1"}]})"}}}};
    const json completed = {{"type", "response.completed"},
                            {"response", {{"status", "completed"}, {"model", "gpt"}, {"usage", {{"input_tokens", 9000}, {"output_tokens", 4000}}}}}};
    out += "data: " + done.dump() + "\n\ndata: " + completed.dump() + "\n\ndata: [DONE]\n\n";
    return out;
}

void BM_CodexEventStreamParse1MB(benchmark::State& state) {
    const std::string stream = codexStream();
    for (auto _ : state) benchmark::DoNotOptimize(CodexResponsesClient::parseEvents(stream, "fallback"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CodexEventStreamParse1MB)->Unit(benchmark::kMillisecond);

// A 20,000-character answer with 2,000 braces of code and prose before the
// arguments object, the worst kind of answer to search.
std::string bracedAnswer() {
    std::string out;
    int braces = 0;
    while (braces < 1'990) {
        out += "if (x) { y(); } ";
        braces += 2;
    }
    out += "{ unclosed \"quote { ";
    while (out.size() < 19'950) out += "word ";
    out += R"({"rows":[{"n":1}],"ok":true})";
    return out;
}

void BM_JSONExtraction20kChars2kBraces(benchmark::State& state) {
    const std::string answer = bracedAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(OpenAICompatClient::extractJSON(answer));
}
BENCHMARK(BM_JSONExtraction20kChars2kBraces)->Unit(benchmark::kMillisecond);

double nowMicros() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// From the moment a piece leaves the server to the moment `onText` has it,
// through the HTTP client, the line reader and the parser, on loopback.
void BM_StreamDeliveryToOnText(benchmark::State& state) {
    testing::LoopbackServer server;
    server.on("/stream", [](const testing::LoopRequest&) {
        testing::LoopResponse r{200, "", "text/event-stream"};
        r.stream = [](const testing::ChunkWriter& write) {
            for (int i = 0; i < 50; ++i) {
                const json e = {{"type", "response.output_text.delta"}, {"delta", std::to_string(nowMicros())}};
                if (!write("data: " + e.dump() + "\n\n")) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return write("data: {\"type\":\"response.completed\",\"response\":{\"status\":\"completed\"}}\n\n");
        };
        return r;
    });
    HTTPRequest request;
    request.method = "POST";
    request.url = server.url() + "/stream";
    double worst = 0;
    for (auto _ : state) {
        double total = 0;
        int pieces = 0;
        ChatStream::read(request, HTTPClient::shared(), ChatStreamParser::Format::responses, [&](std::string_view piece) {
            const double latency = nowMicros() - std::stod(std::string(piece));
            total += latency;
            worst = std::max(worst, latency);
            ++pieces;
        });
        state.SetIterationTime(total / pieces / 1e6);
    }
    state.counters["worst_us"] = worst;
}
BENCHMARK(BM_StreamDeliveryToOnText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
