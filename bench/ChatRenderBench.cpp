// Answer and artifact rendering on text written against it: the block
// reader on long lines of blanks, the artifact page on nested and unclosed
// tags and on runs of markdown brackets.
#include "TessaloomCore/Chat/ChatArtifactHTML.hpp"
#include "TessaloomCore/Chat/ChatBlocks.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace tessaloom;

namespace {

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

}  // namespace

// A heading with a long run of blanks inside, a divider-like line that
// fails at its end, and an indented line under an item.
static void BM_ChatBlocksHostile(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const std::string text = "# a" + std::string(bytes, ' ') + "b\n" + repeated("- ", bytes) + "x\n- a\n" +
                             std::string(bytes, ' ') + "c" + std::string(bytes, ' ') + "d\n";
    for (auto _ : state) benchmark::DoNotOptimize(ChatBlocks::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ChatBlocksHostile)->Arg(1500)->Arg(40'000)->Unit(benchmark::kMillisecond);

static void BM_ArtifactHTMLHostile(benchmark::State& state) {
    std::string content;
    switch (state.range(0)) {
    case 0: content = repeated("<me<meta>ta<scr<script>", 40'000); break;
    case 1: content = repeated("<p title=\"", 40'000); break;
    default: content = repeated("<!--<script>x", 40'000);
    }
    const ChatArtifact artifact("t", "html", content);
    for (auto _ : state) benchmark::DoNotOptimize(ChatArtifactHTML::render(artifact));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_ArtifactHTMLHostile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

static void BM_ArtifactMarkdownHostile(benchmark::State& state) {
    const std::string line = state.range(0) == 0 ? repeated("[", 40'000)
                             : state.range(0) == 1 ? repeated("[a](https://", 40'000)
                                                   : repeated("**`*", 40'000);
    const ChatArtifact artifact("t", "markdown", line);
    for (auto _ : state) benchmark::DoNotOptimize(ChatArtifactHTML::render(artifact));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ArtifactMarkdownHostile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
