#include "TessaloomApp/Views/Chat/ChatInput.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tessaloom {

std::optional<ChatShortcut> ChatShortcut::at(TextRange selection, const QString& text) {
    if (selection.length != 0 || selection.location < 0 || selection.location > text.size()) return std::nullopt;
    const QString before = text.left(selection.location);
    // Walk back by user-perceived characters so that a trigger is never
    // split from a combining mark.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, before);
    graphemes.toEnd();
    int start = 0;
    int end = before.size();
    for (int previous = graphemes.toPreviousBoundary(); previous >= 0; previous = graphemes.toPreviousBoundary()) {
        if (before.at(previous).isSpace()) {
            start = end;
            break;
        }
        end = previous;
    }
    return token(before.mid(start), start);
}

std::optional<ChatShortcut> ChatShortcut::token(const QString& word, int start) {
    if (word.isEmpty()) return std::nullopt;
    const QChar trigger = word.front();
    if (trigger != u'@' && trigger != u'/') return std::nullopt;
    const QString query = word.mid(1);
    if (query.contains(u'@') || query.contains(u'/')) return std::nullopt;
    return ChatShortcut{trigger == u'@' ? Kind::connector : Kind::skill, query,
                        TextRange{start, static_cast<int>(word.size())}};
}

std::uint16_t ChatKeyCode::of(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Return: return returnKey;
    // Qt reports the keypad's Enter as Key_Enter; some keymaps send it as
    // Return with the keypad flag.
    case Qt::Key_Enter: return keypadEnter;
    case Qt::Key_Tab: return tab;
    case Qt::Key_Escape: return escape;
    case Qt::Key_Up: return up;
    case Qt::Key_Down: return down;
    default: return other;
    }
}

ChatTextView::ChatTextView(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    QPalette p = palette();
    p.setColor(QPalette::Text, Brand::text);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    setFrameStyle(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 8, 0, 8);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false);
    setAccessibleName(QStringLiteral("메시지 입력"));
}

TextRange ChatTextView::selectedRange() const {
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void ChatTextView::setSelectedRange(TextRange range) {
    QTextCursor c = textCursor();
    c.setPosition(range.location);
    c.setPosition(range.end(), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void ChatTextView::keyPressEvent(QKeyEvent* event) {
    const std::uint16_t code = ChatKeyCode::of(*event);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool returnKey = code == ChatKeyCode::returnKey || code == ChatKeyCode::keypadEnter;
    // Some input methods end a Korean syllable on Return by committing it
    // and then passing the same Return on: that Return finished the
    // syllable, it does not send.
    const bool endedComposition = composedCommit_.isValid() && composedCommit_.elapsed() < kCommitEchoMs;
    composedCommit_.invalidate();
    if (returnKey && endedComposition && !hasMarkedText()) {
        event->accept();
        return;
    }
    if (!hasMarkedText() && !shift && shortcutKey && shortcutKey(code)) {
        event->accept();
        return;
    }
    if (code == ChatKeyCode::returnKey || code == ChatKeyCode::keypadEnter) {
        if (hasMarkedText()) {
            // Return while composing finishes the syllable; it never sends.
            commitComposition();
        } else if (shift) {
            textCursor().insertText(QStringLiteral("\n"));
        } else if (onSend) {
            onSend();
        }
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void ChatTextView::inputMethodEvent(QInputMethodEvent* event) {
    const bool wasComposing = hasMarkedText();
    preedit_ = event->preeditString();
    if (wasComposing && preedit_.isEmpty() && !event->commitString().isEmpty() && !committingHere_)
        composedCommit_.start();
    QTextEdit::inputMethodEvent(event);
}

void ChatTextView::commitComposition() {
    const QString composed = preedit_;
    if (auto* im = QGuiApplication::inputMethod()) im->commit();
    // Without a platform input method nobody answers the commit; end the
    // composition here with the same text the input method would commit.
    if (hasMarkedText() && preedit_ == composed) {
        QInputMethodEvent done;
        done.setCommitString(composed);
        committingHere_ = true;
        inputMethodEvent(&done);
        committingHere_ = false;
    }
}

void ChatTextView::insertFromMimeData(const QMimeData* source) {
    // Pasted rich text arrives as its plain text: the draft is plain.
    if (source && source->hasText()) {
        textCursor().insertText(source->text());
        ensureCursorVisible();
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

ChatInput::ChatInput(int minimumHeight, QWidget* parent)
    : QWidget(parent), view_(new ChatTextView(this)), minimumHeight_(minimumHeight),
      height_(std::min(minimumHeight, kMaximumHeight)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedHeight(height_);
    setFocusProxy(view_);

    connect(view_, &QTextEdit::textChanged, this, [this] {
        if (!applying_) emit textEdited(view_->toPlainText());
        resize();
        publishShortcut();
    });
    connect(view_, &QTextEdit::cursorPositionChanged, this, [this] { publishShortcut(); });
    connect(view_, &QTextEdit::selectionChanged, this, [this] { publishShortcut(); });
    view_->onSend = [this] {
        if (onSend) onSend();
    };
    view_->shortcutKey = [this](std::uint16_t code) { return shortcutKey && shortcutKey(code); };
}

QString ChatInput::text() const { return view_->toPlainText(); }

void ChatInput::setText(const QString& text) {
    if (view_->hasMarkedText() || view_->toPlainText() == text) return;
    applying_ = true;
    // One edit through the cursor keeps the undo history, unlike replacing
    // the document, and leaves the caret at the end of the new text.
    QTextCursor c(view_->document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
    view_->setTextCursor(c);
    applying_ = false;
    resize();
}

void ChatInput::requestFocus(int counter, std::optional<TextRange> selection) {
    if (counter == servedFocusRequest_) return;
    servedFocusRequest_ = counter;
    takeFocus(selection);
}

void ChatInput::takeFocus(std::optional<TextRange> selection) {
    if (selection && selection->location >= 0 && selection->end() <= view_->toPlainText().size())
        view_->setSelectedRange(*selection);
    QTimer::singleShot(0, view_, [view = QPointer<ChatTextView>(view_)] {
        if (view && view->window()) view->setFocus(Qt::OtherFocusReason);
    });
}

void ChatInput::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    resize();
}

void ChatInput::resize() {
    QTextDocument* doc = view_->document();
    const int width = view_->viewport()->width();
    if (width > 0) doc->setTextWidth(width);
    const int used = static_cast<int>(std::ceil(doc->documentLayout()->documentSize().height())) + 16;
    const int next = std::min(std::max(used, minimumHeight_), kMaximumHeight);
    if (next == height_) return;
    height_ = next;
    QTimer::singleShot(0, this, [this, next] {
        if (height_ != next) return;
        setFixedHeight(next);
        emit inputHeightChanged(next);
    });
}

void ChatInput::publishShortcut() {
    QTimer::singleShot(0, this, [this, view = QPointer<ChatTextView>(view_)] {
        if (!view || view->hasMarkedText()) return;
        if (onShortcut) onShortcut(ChatShortcut::at(view->selectedRange(), view->toPlainText()));
    });
}

}  // namespace tessaloom
