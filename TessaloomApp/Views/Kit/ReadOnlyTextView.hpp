#pragma once
#include <QTextEdit>
#include <QWidget>

class QLabel;

namespace tessaloom {

// Long read-only text (prompts, model answers, transcripts) that the user can
// select and copy, wrapped at the view's width and scrolled vertically. Fonts
// and colours are fixed when the view is made: the system monospaced face at
// 11 in tabText, or "SUIT-Regular" 11 in gray.
class ReadOnlyTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit ReadOnlyTextView(const QString& text = {}, bool monospaced = false, QWidget* parent = nullptr);

    // Shows `text` from its first line; the same text again changes nothing,
    // so the selection and scroll position stay.
    void apply(const QString& text);
    QString text() const { return toPlainText(); }
    bool isMonospaced() const { return monospaced_; }

private:
    void format();
    bool monospaced_;
};

// A titled, paper-coloured box of read-only text whose height follows the
// number of non-empty lines up to a ceiling.
class TextBlock : public QWidget {
    Q_OBJECT
public:
    TextBlock(const QString& title, const QString& text, int height, bool monospaced = false,
              QWidget* parent = nullptr);

    void apply(const QString& title, const QString& text);
    ReadOnlyTextView* view() const { return view_; }
    QLabel* titleLabel() const { return title_; }
    int boxHeight() const;

    // Lines of `text` that are not empty, split at every line break.
    static int lineCount(const QString& text);
    // max(lines, 2) + 1 rows of 17 points plus 18, at most `ceiling`.
    static int boxHeight(const QString& text, int ceiling);

private:
    QLabel* title_;
    QWidget* box_;
    ReadOnlyTextView* view_;
    int ceiling_;
};

}  // namespace tessaloom
