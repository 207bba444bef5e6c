#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

// One question with the last answer that follows it before the next
// question. Its identity is the question's id.
struct ConversationTurn {
    ConversationMessage question;
    std::optional<ConversationMessage> answer;

    const std::string& id() const { return question.id; }
};

namespace ConversationTurns {

// The turns of a conversation in message order. An answer before the first
// question forms no turn; of two answers after one question the later one
// stays; other roles are skipped.
std::vector<ConversationTurn> make(const std::vector<ConversationMessage>& messages);

// Whether the conversation has more than one question, so the rail shows.
bool showsQuestionMarks(const std::vector<ConversationMessage>& messages);

// The question being read, from the top edges of the laid-out question rows
// (points below the top of the visible transcript), in the order they were
// reported: the lowest question whose top has passed the line 100 points
// below the top; before any has, the topmost one; none without positions.
std::optional<std::string> selectedQuestion(const std::vector<std::pair<std::string, double>>& positions);

// Geometry of the question rail of height `height` with `turns` bars.
struct Rail {
    double spacing = 0;  // between bars, 10 to 28
    double barTop(int index) const { return spacing * index + 18; }
    // Top of the hover card of bar `index`.
    double cardTop(int index, double height) const;
};
Rail rail(double height, int turns);

// The answer line of a turn's hover card.
std::string previewAnswer(const ConversationTurn& turn);

}  // namespace ConversationTurns

}  // namespace tessaloom
