#pragma once
#include "TessaloomApp/Views/Chat/ChatMessageViews.hpp"

namespace tessaloom {

// The transcript's answer text drawn by the answer renderer: markdown,
// code, tables, formulas and citation chips, updated piece by piece as the
// answer streams in.
ChatAnswerTextFactory answerTextFactory();

}  // namespace tessaloom
