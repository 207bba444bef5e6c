#pragma once
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Models/IdleSpan.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Models/RuleClassifier.hpp"
#include "TessaloomCore/Models/Recording.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Turns one window of raw activity into the numbered rows a model judges.
// Pure functions: no state, safe on any thread.
namespace tessaloom::EventCompressor {

// One row per stretch of unchanged context, dwell measured without idle time,
// classified, with screen-text snippets on the longest rows.
std::vector<ActivityRow> compress(const std::vector<Observation>& observations,
                                  const std::vector<IdleSpan>& idle,
                                  const std::map<std::int64_t, std::string>& texts,
                                  double windowEnd,
                                  std::string_view home,
                                  const RuleClassifier::FileExists& fileExists,
                                  int maxRows,
                                  double maxGap,
                                  int snippetChars,
                                  int snippetTopN);

// Adds one row per coding-assistant conversation and per transcribed
// recording, sorts by time and numbers every row from 1.
std::vector<ActivityRow> merge(std::vector<ActivityRow> rows,
                               const std::vector<ChatMessage>& chats,
                               const std::vector<Recording>& recordings,
                               std::string_view home,
                               const RuleClassifier::FileExists& fileExists,
                               int snippetChars);

// White space collapsed to single spaces, cut to `limit` characters.
std::string makeSnippet(std::string_view text, int limit);

}  // namespace tessaloom::EventCompressor
