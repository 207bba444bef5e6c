// Reading the reply of a remote MCP server: a reply near the 4 MB limit as one
// JSON body and as a stream of server-sent events (a progress notification,
// then the reply spread over many "data:" lines), fed in 16 KB pieces as the
// transfer hands them over.
#include "TessaloomCore/Chat/RemoteReadSession.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace tessaloom;

namespace {

constexpr std::size_t kPiece = 16 * 1024;

// A tools/call result of text items holding a JSON listing, about 3.9 MB.
std::string replyJSON() {
    std::string items;
    for (int i = 0; items.size() < 3'800'000; ++i) {
        if (i) items += ",";
        items += R"({"type":"text","text":"{\"id\":\"page-)" + std::to_string(i) +
                 R"(\",\"title\":\"회의록 )" + std::to_string(i) + R"(\",\"url\":\"https://www.notion.so/p)" +
                 std::to_string(i) + R"(\",\"body\":\"오늘 논의한 일정과 결정 사항을 정리했다. Next steps are listed below.\"}"})";
    }
    return R"({"jsonrpc":"2.0","id":"R1","result":{"content":[)" + items + "]}}";
}

std::string replyEvents(const std::string& json) {
    std::string out = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n";
    // One data line per item keeps the lines realistic in length.
    std::size_t start = 0;
    while (start < json.size()) {
        auto end = json.find("},{", start);
        end = end == std::string::npos ? json.size() : end + 2;
        out += "data: " + json.substr(start, end - start) + "\n";
        start = end;
    }
    return out + "\n";
}

void read(benchmark::State& state, const std::string& body, bool events) {
    for (auto _ : state) {
        MCPReplyReader reader("R1", events);
        std::optional<JSONValue::Object> result;
        for (std::size_t at = 0; at < body.size() && !result; at += kPiece)
            result = reader.feed(std::string_view(body).substr(at, kPiece));
        if (!result) result = reader.finish();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["bytes"] = static_cast<double>(body.size());
}

void BM_MCPReplyJSONBody(benchmark::State& state) {
    static const auto body = replyJSON();
    read(state, body, false);
}
BENCHMARK(BM_MCPReplyJSONBody)->Unit(benchmark::kMillisecond);

void BM_MCPReplyEventStream(benchmark::State& state) {
    static const auto body = replyEvents(replyJSON());
    read(state, body, true);
}
BENCHMARK(BM_MCPReplyEventStream)->Unit(benchmark::kMillisecond);

}  // namespace
