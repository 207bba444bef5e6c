#pragma once
#include "TessaloomApp/Views/Chat/ChatMessageViews.hpp"
#include "TessaloomApp/Views/Chat/ConversationTurns.hpp"

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace tessaloom {

class ChatScreenState;
class QuestionRail;

// The scrolling list of a conversation's questions and answers, with the
// rail of question bars beside it once there is more than one question and
// the button back to the latest answer while one is being written. Rows are
// built from the end as the reader scrolls up, so a long conversation opens
// at once; an answer that streams updates its own row only.
class ChatTranscript : public QWidget {
    Q_OBJECT
public:
    ChatTranscript(ChatScreenState& screen, ChatAnswerTextFactory text, QWidget* parent = nullptr);

    // The conversation on screen: its id, its messages in order, the titles
    // of its skills, and whether an answer (of any conversation) is running.
    void apply(const std::string& conversationID, const std::vector<ConversationMessage>& messages,
               const std::vector<QString>& skillTitles, bool answering);

    QScrollArea* scrollArea() const { return scroll_; }
    QuestionRail* rail() const { return rail_; }
    QAbstractButton* jumpButton() const { return jump_; }
    // The row of a message, when it has been built.
    QWidget* row(const std::string& messageID) const;
    int builtRows() const { return int(rows_.size()); }
    bool isAtBottom() const;
    void scrollToBottom();
    // Scrolls so the question's row starts at the top of the visible area.
    void scrollToQuestion(const std::string& questionID);

signals:
    void retryRequested(const std::string& answerID);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        std::string id;
        QWidget* widget;
    };
    QWidget* makeRow(const ConversationMessage& message);
    void updateRow(QWidget* widget, const ConversationMessage& message);
    void rebuild();
    void buildEarlier(int count);
    void reportPositions();
    void placeOverlays();

    ChatScreenState& screen_;
    ChatAnswerTextFactory text_;
    std::string conversationID_;
    std::vector<ConversationMessage> messages_;
    std::vector<QString> skillTitles_;
    bool answering_ = false;
    bool applied_ = false;

    QuestionRail* rail_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* column_;
    QAbstractButton* jump_;
    // Built rows, a tail of `messages_`, oldest first.
    std::vector<Row> rows_;
    bool stickToBottom_ = true;
    // Distance from the end to keep when rows are added above.
    std::optional<int> keepFromBottom_;
    // Set while the transcript moves the scroll bar itself.
    bool adjusting_ = false;
};

// The column of short bars, one per question, beside the transcript: the
// current question's bar long and dark, a hovered one longer, and a card
// previewing the hovered turn. A click selects the question and scrolls to it.
class QuestionRail : public QWidget {
    Q_OBJECT
public:
    QuestionRail(ChatScreenState& screen, QWidget* parent = nullptr);
    void apply(std::vector<ConversationTurn> turns);
    const std::vector<ConversationTurn>& turns() const { return turns_; }
    QList<QAbstractButton*> bars() const;
    QWidget* previewCard() const { return card_; }
    // The turn shown as current: the selected one, else the last.
    int currentIndex() const;

signals:
    void questionClicked(const std::string& questionID);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutBars();
    void showPreview();

    ChatScreenState& screen_;
    std::vector<ConversationTurn> turns_;
    std::vector<QAbstractButton*> bars_;
    QWidget* card_;
};

}  // namespace tessaloom
