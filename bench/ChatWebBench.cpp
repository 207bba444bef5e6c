// The web tools' text work on pages at their size limit: reducing a page of
// 2 MB to text, and noting the addresses a tool output of that size shows.
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/WebAllowList.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace tessaloom;

namespace {

// A page shaped like a real article: paragraphs, links, inline scripts and
// styles, Korean and Latin text, about 2,000,000 bytes.
std::string articlePage() {
    std::string page = "<html><head><style>body{margin:0}</style><script>var a = 1 < 2;</script></head><body>";
    for (int i = 0; page.size() < 2'000'000 - 400; ++i) {
        page += "<p class=\"para\">문단 " + std::to_string(i) +
                " 업무 기록과 <a href=\"https://docs.example.com/page/" + std::to_string(i) + "\">링크</a>,\t\tplain "
                "English words &amp; entities.</p>\n";
        if (i % 50 == 0) page += "<script type=\"text/javascript\">if (x < 3) { track(" + std::to_string(i) + "); }</script>";
    }
    return page + "</body></html>";
}

}  // namespace

static void BM_HTMLText2MB(benchmark::State& state) {
    const auto page = articlePage();
    for (auto _ : state) benchmark::DoNotOptimize(ChatTools::htmlText(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HTMLText2MB)->Unit(benchmark::kMillisecond);

// Pages written to make a backtracking reducer rescan from every start:
// style elements that never close, an unclosed script tag followed by tags,
// and a run of "<" without any ">".
static void BM_HTMLTextHostile(benchmark::State& state) {
    std::string page;
    switch (state.range(0)) {
    case 0:
        while (page.size() < 2'000'000) page += "<style>x";
        break;
    case 1:
        page = "<script";
        while (page.size() < 2'000'000) page += "<b>a";
        break;
    default:
        page.assign(2'000'000, '<');
    }
    for (auto _ : state) benchmark::DoNotOptimize(ChatTools::htmlText(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HTMLTextHostile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

static void BM_AllowListFromToolOutput2MB(benchmark::State& state) {
    const auto page = articlePage();
    for (auto _ : state) {
        WebAllowList allowed;
        allowed.addAddressesIn(page);
        benchmark::DoNotOptimize(allowed.contains("https://docs.example.com/page/7"));
    }
}
BENCHMARK(BM_AllowListFromToolOutput2MB)->Unit(benchmark::kMillisecond);

// Text written against the address scan: endless trailing dots, and one run
// of repeated "https://" in which every start begins another address.
static void BM_AllowListHostile(benchmark::State& state) {
    std::string text;
    if (state.range(0) == 0) {
        text = "https://a.example.com/x" + std::string(128'000, '.');
    } else {
        while (text.size() < 128'000) text += "https://";
    }
    for (auto _ : state) {
        WebAllowList allowed;
        allowed.addAddressesIn(text);
        benchmark::DoNotOptimize(allowed.contains("https://a.example.com/x"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AllowListHostile)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
