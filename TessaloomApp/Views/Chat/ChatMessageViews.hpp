#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tessaloom {

class BrandButton;
class ChatScreenState;

// The bubble of one question: the text on the soft fill, at most 560 wide,
// at the trailing edge of its row.
class ChatQuestionRow : public QWidget {
    Q_OBJECT
public:
    explicit ChatQuestionRow(const ConversationMessage& question, QWidget* parent = nullptr);
    void apply(const ConversationMessage& question);
    QLabel* textLabel() const { return text_; }

private:
    QLabel* text_;
    QString shown_;
};

// How an answer's text is drawn. The transcript gets one from the screen;
// the answer renderer draws markdown, citations and formulas, and calls
// `onSource` with the source of a citation the user clicks.
struct ChatAnswerTextFactory {
    // Makes the view of a text; `update` later gives the same view a new
    // text and sources (the streamed answer) and must not rebuild what did
    // not change.
    std::function<QWidget*(QWidget* parent, std::function<void(const ChatSource&)> onSource)> make;
    std::function<void(QWidget* view, const std::string& text, const std::vector<ChatSource>& sources)> update;

    // Plain selectable text.
    static ChatAnswerTextFactory plain();
    // The answer renderer: markdown, tables, code, formulas and citations.
    static ChatAnswerTextFactory rendered();
};

// One answer: skill badges, the step disclosure, the failure card or the
// text, artifact rows, the proposal card, the action row and the source
// list. `apply` is cheap when only the text grew.
class ChatAnswerView : public QWidget {
    Q_OBJECT
public:
    ChatAnswerView(ChatScreenState& screen, const ChatAnswerTextFactory& text, QWidget* parent = nullptr);

    void apply(const ConversationMessage& answer, const std::vector<QString>& skillTitles);
    const ConversationMessage& answer() const { return answer_; }

    // The parts, for tests and accessibility.
    QAbstractButton* stepsToggle() const { return stepsToggle_; }
    QWidget* stepsList() const { return stepsList_; }
    QWidget* failureCard() const { return failure_; }
    QWidget* textView() const { return textView_; }
    QWidget* proposalCard() const { return proposal_; }
    BrandButton* proposalButton() const { return proposalButton_; }
    QWidget* actionRow() const { return actions_; }
    QAbstractButton* sourcesToggle() const { return sourcesToggle_; }
    QAbstractButton* copyButton() const { return copy_; }
    QWidget* interruptedMark() const { return interrupted_; }
    QAbstractButton* retryButton() const { return retry_; }
    QWidget* sourceList() const { return sourceList_; }
    QList<QAbstractButton*> artifactRows() const;
    QList<QAbstractButton*> sourceRows() const;

    QSize sizeHint() const override;

signals:
    // "요청 다시 입력" on a failed answer.
    void retryRequested(const std::string& answerID);

private:
    void applyBadges(const std::vector<QString>& titles);
    void applySteps();
    void applyBody();
    void applyArtifacts();
    void applyProposal();
    void applyActions();
    void applySources();

    ChatScreenState& screen_;
    ChatAnswerTextFactory textFactory_;
    ConversationMessage answer_;
    bool applied_ = false;

    QVBoxLayout* column_;
    QWidget* badges_;
    std::vector<QString> badgeTitles_;
    QWidget* steps_;
    QAbstractButton* stepsToggle_;
    QLabel* stepsLabel_;
    QWidget* spinner_;
    QWidget* stepsList_;
    QVBoxLayout* stepsColumn_;
    QWidget* failure_;
    QLabel* failureText_;
    QWidget* textView_ = nullptr;
    QWidget* artifacts_;
    QWidget* proposal_;
    QLabel* proposalTitle_;
    QLabel* proposalDetail_;
    BrandButton* proposalButton_;
    QWidget* actions_;
    QAbstractButton* sourcesToggle_;
    QAbstractButton* copy_;
    QWidget* interrupted_;
    QAbstractButton* retry_;
    QWidget* sourceList_;
};

namespace ChatAnswers {

// The text a failed answer's "요청 다시 입력" puts back into the composer:
// the nearest question before the answer; none when the answer is not in
// the list or no question precedes it.
std::optional<std::string> retryDraft(const std::vector<ConversationMessage>& messages, const std::string& answerID);

}  // namespace ChatAnswers

}  // namespace tessaloom
