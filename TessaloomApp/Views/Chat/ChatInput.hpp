#pragma once
#include <QElapsedTimer>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;

namespace tessaloom {

// A range of text in UTF-16 units, as the text views count.
struct TextRange {
    int location = 0;
    int length = 0;
    int end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// The "@" or "/" word that ends at the caret: "@" asks for a connector, "/"
// for a skill. The range covers the trigger character too.
struct ChatShortcut {
    enum class Kind { connector, skill };
    Kind kind = Kind::connector;
    QString query;
    TextRange range;

    bool operator==(const ChatShortcut&) const = default;

    // The token before a caret `selection` in `text`; none for a selection
    // of some length, a caret past the end, or a word that is no token.
    static std::optional<ChatShortcut> at(TextRange selection, const QString& text);

private:
    static std::optional<ChatShortcut> token(const QString& word, int start);
};

// The keys the composer's shortcut menu listens for, by the hardware codes
// the composer speaks; every other key is `other`.
namespace ChatKeyCode {
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t up = 126;
inline constexpr std::uint16_t down = 125;
inline constexpr std::uint16_t other = 0xFFFF;
std::uint16_t of(const QKeyEvent& event);
}  // namespace ChatKeyCode

// The editor inside the chat input: plain text, Return sends, Shift+Return
// breaks the line, and every key is first offered to the host. Text that an
// input method is still composing (a Korean syllable) is never sent, never
// offered as a key and never taken for a token.
class ChatTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit ChatTextView(QWidget* parent = nullptr);

    std::function<void()> onSend;
    std::function<bool(std::uint16_t)> shortcutKey;

    // Whether an input method is composing text in the view.
    bool hasMarkedText() const { return !preedit_.isEmpty(); }
    // The selection in UTF-16 units of the plain text.
    TextRange selectedRange() const;
    void setSelectedRange(TextRange range);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Ends a composition with what was composed, as the input method would.
    void commitComposition();

    // How long after an input method ended a composition a Return still
    // counts as the key that ended it.
    static constexpr int kCommitEchoMs = 100;

    QString preedit_;
    QElapsedTimer composedCommit_;
    bool committingHere_ = false;
};

// The growing text box of the composer. It grows with its text from
// `minimumHeight` to 160 points and then scrolls.
class ChatInput : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumHeight = 160;

    explicit ChatInput(int minimumHeight, QWidget* parent = nullptr);

    // The draft from outside; ignored while text is being composed.
    void setText(const QString& text);
    QString text() const;
    int inputHeight() const { return height_; }
    int minimumInputHeight() const { return minimumHeight_; }

    // Takes keyboard focus once for each new counter value, selecting
    // `selection` first when it fits the text. The first value served is
    // compared with 0, so an input made with a raised counter takes focus.
    void requestFocus(int counter, std::optional<TextRange> selection);
    // Takes keyboard focus on the next turn of the event loop, selecting
    // `selection` first when it fits the text.
    void takeFocus(std::optional<TextRange> selection);

    std::function<void(std::optional<ChatShortcut>)> onShortcut;
    std::function<bool(std::uint16_t)> shortcutKey;
    std::function<void()> onSend;

    ChatTextView* textView() const { return view_; }

signals:
    // The user changed the text.
    void textEdited(const QString& text);
    void inputHeightChanged(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void resize();
    void publishShortcut();

    ChatTextView* view_;
    int minimumHeight_;
    int height_;
    int servedFocusRequest_ = 0;
    bool applying_ = false;
};

}  // namespace tessaloom
