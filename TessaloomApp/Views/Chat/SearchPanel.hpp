#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace tessaloom {

class ChatState;
class HoverScrollingText;

namespace SearchText {
// "‘q’와 맞는 대화가 없어요." with the particle the last syllable asks for.
QString noResult(const QString& trimmedQuery);
// Where the query stands in the text, compared without case, each match
// after the end of the one before: (start, length) pairs.
std::vector<std::pair<qsizetype, qsizetype>> matches(const QString& text, const QString& trimmedQuery);
// The query with white space and line breaks removed at both ends.
QString trimmed(const QString& query);
}  // namespace SearchText

// One line of the snippet with every occurrence of the query set off in ink
// and medium weight; cut with an ellipsis where it does not fit.
class SearchSnippet : public QWidget {
    Q_OBJECT
public:
    explicit SearchSnippet(const QString& text, QWidget* parent = nullptr);
    void setQuery(const QString& trimmedQuery);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString query_;
};

// One result: bubble, title and date over the marked snippet.
class SearchResultRow : public QAbstractButton {
    Q_OBJECT
public:
    SearchResultRow(const ChatSearchHit& hit, QWidget* parent = nullptr);
    const ChatSearchHit& hit() const { return hit_; }
    void setSelectedLook(bool selected);
    bool selectedLook() const { return selected_; }
    void setQuery(const QString& trimmedQuery);
    SearchSnippet* snippet() const { return snippet_; }
    QSize sizeHint() const override;

signals:
    void hovered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    ChatSearchHit hit_;
    bool selected_ = false;
    SearchSnippet* snippet_ = nullptr;
};

// The floating conversation search: a field, the recent conversations while
// it is blank, else the hits of the conversation store with the query
// marked. It never hides itself; the host does on `opened` and `closed`.
class ChatSearchPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 560;
    static constexpr int kWaitMs = 200;

    explicit ChatSearchPanel(ChatState& chat, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    // The rows now listed: the hits, or the recent conversations.
    std::vector<ChatSearchHit> rows() const;
    const std::vector<ChatSearchHit>& hits() const { return hits_; }
    const QString& searched() const { return searched_; }
    int index() const { return index_; }
    QList<SearchResultRow*> rowWidgets() const;
    QLabel* resultHeader() const { return header_; }
    QLabel* noResultLine() const { return noResult_; }
    QLabel* noResultHint() const { return noResultHint_; }
    // Whether the no-result block is drawn (it keeps its place while not).
    bool noResultShown() const;

    void openSelected();
    void open(const ChatSearchHit& hit);

signals:
    void opened(const tessaloom::ChatConversation& conversation);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void queryEdited();
    void restartKeyedTask();
    void refresh(bool keyed);
    void rebuild();
    void markSelection();
    bool handleKey(int key);

    ChatState& chat_;
    QLineEdit* field_;
    QWidget* rule_;
    QWidget* results_;
    QLabel* header_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listColumn_;
    QWidget* empty_;
    QLabel* noResult_;
    QLabel* noResultHint_;
    QTimer* wait_;

    QString key_;  // the trimmed query the keyed task runs for
    quint64 keyedGeneration_ = 0;
    bool keyedStarted_ = false;
    std::vector<ChatSearchHit> hits_;
    QString searched_;
    int index_ = 0;
    std::vector<std::pair<std::string, std::string>> listed_;  // (id, title) of the conversations last seen
};

}  // namespace tessaloom
