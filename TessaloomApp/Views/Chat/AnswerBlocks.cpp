#include "TessaloomApp/Views/Chat/AnswerBlocks.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"
#include "TessaloomApp/Views/Chat/AnswerMarkdown.hpp"
#include "TessaloomApp/Views/Chat/AnswerText.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Chat/CitationChip.hpp"
#include "TessaloomApp/Views/Chat/MathBlock.hpp"
#include "TessaloomApp/Views/Chat/MathText.hpp"
#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"
#include "TessaloomCore/Chat/ChatBlocks.hpp"
#include "TessaloomCore/Chat/ChatMarkdownTable.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>

namespace tessaloom::AnswerBlocks {

namespace {

QFont suit(const char* face, qreal size) { return answerFace(face, size); }

QFont monospaced(int size) { return answerMonospaced(size); }

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// One line of plain text, drawn, not a label: an answer holds dozens.
class TextLine : public QWidget {
public:
    TextLine(const QString& text, const QFont& font, const QColor& color) : text_(text), font_(font), color_(color) {
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics m(font_);
        return {m.horizontalAdvance(text_) + 1, m.height()};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_);
        p.setPen(color_);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
    QFont font_;
    QColor color_;
};

// A rounded box with its fill and border, holding the widgets laid in it.
class RoundedBox : public QWidget {
public:
    RoundedBox(qreal radius, QColor fill, QColor line) : radius_(radius), fill_(fill), line_(line) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintRoundedBox(p, QRectF(rect()), radius_, fill_, line_);
    }

private:
    qreal radius_;
    QColor fill_, line_;
};

// A sideways scroller exactly as tall as its content: content wider than
// the room it gets scrolls under the program's thin line, laid over its
// bottom edge, never under a bar that would take room or cut it.
class SidewaysScroll : public QScrollArea {
public:
    explicit SidewaysScroll(QWidget* content) {
        makeSideways(this, content, Qt::ScrollBarAlwaysOff);
        light_ = ThinScrollLight::attach(this, Qt::Horizontal);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return widget()->height(); }
    QSize sizeHint() const override { return widget()->size(); }
    QSize minimumSizeHint() const override { return {0, widget()->height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        updateGeometry();
        // The line shows once when the content is first cut, so the reader
        // sees that there is more of it sideways.
        if (!flashed_ && isVisible() && widget()->width() > viewport()->width()) {
            flashed_ = true;
            light_->flash();
        }
    }
    // A sideways wheel or touchpad swipe, or the wheel with Shift held,
    // scrolls the content; the plain wheel goes on to the conversation.
    void wheelEvent(QWheelEvent* event) override {
        QPoint delta = event->angleDelta();
        if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0) delta = {delta.y(), 0};
        QScrollBar* bar = horizontalScrollBar();
        if (std::abs(delta.x()) <= std::abs(delta.y()) || bar->maximum() == 0) {
            event->ignore();
            return;
        }
        const int step = event->pixelDelta().x() != 0 && !(event->modifiers() & Qt::ShiftModifier)
                             ? event->pixelDelta().x()
                             : delta.x() * bar->singleStep() * 3 / 120;
        bar->setValue(bar->value() - step);
        event->accept();
    }

private:
    ThinScrollLight* light_;
    bool flashed_ = false;
};

QString trimmedNewlines(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == u'\n' || s[from] == u'\r')) ++from;
    while (to > from && (s[to - 1] == u'\n' || s[to - 1] == u'\r')) --to;
    return s.mid(from, to - from);
}

// Rows of cells at fixed column widths, the header row on the soft fill, a
// rule under every row but the last and a rounded border over the whole.
class TableGrid : public QWidget {
public:
    TableGrid(const std::vector<std::vector<QString>>& rows, int columnWidth, int cellPadding, Budget& budget)
        : columnWidth_(columnWidth), cellPadding_(cellPadding) {
        const int columns = rows.empty() ? 0 : static_cast<int>(rows.front().size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const bool header = r == 0;
            std::vector<AnswerText*> cells;
            for (int c = 0; c < columns; ++c) {
                const QString cell = c < static_cast<int>(rows[r].size()) ? rows[r][static_cast<std::size_t>(c)] : QString();
                auto* text = new AnswerText(suit(header ? "SUIT-SemiBold" : "SUIT-Regular", 12),
                                            header ? Brand::ink : Brand::tabText, 0, this);
                text->append(AnswerMarkdown::runs(cell, budget.marked));
                text->setAccessibleName(cell);
                cells.push_back(text);
            }
            cells_.push_back(std::move(cells));
        }
        width_ = (columnWidth + 2 * cellPadding) * columns;
        place();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!rowTops_.empty()) p.fillRect(QRectF(0, 0, width(), rowTops_.size() > 1 ? rowTops_[1] - 1 : height()), Brand::paper);
        for (std::size_t r = 1; r < rowTops_.size(); ++r) p.fillRect(QRectF(0, rowTops_[r] - 1, width(), 1), Brand::line);
        paintRoundedBox(p, QRectF(rect()), 6, QColor(), Brand::line);
    }

private:
    void place() {
        int y = 0;
        rowTops_.clear();
        for (std::size_t r = 0; r < cells_.size(); ++r) {
            if (r > 0) y += 1;  // the rule under the row before
            rowTops_.push_back(y);
            int rowHeight = 0;
            for (auto* cell : cells_[r]) rowHeight = std::max(rowHeight, cell->heightForWidth(columnWidth_));
            int x = 0;
            for (auto* cell : cells_[r]) {
                cell->setGeometry(x + cellPadding_, y + 9, columnWidth_, cell->heightForWidth(columnWidth_));
                x += columnWidth_ + 2 * cellPadding_;
            }
            y += rowHeight + 18;
        }
        setFixedSize(width_, y);
    }

    int columnWidth_, cellPadding_;
    int width_ = 0;
    std::vector<std::vector<AnswerText*>> cells_;
    std::vector<int> rowTops_;
};

// A quote: a bar 3 wide as tall as the text, 10 before the text.
class QuoteRow : public QWidget {
public:
    explicit QuoteRow(QWidget* text) : text_(text) {
        text->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return text_->heightForWidth(std::max(1, width - kInset)); }
    QSize sizeHint() const override {
        const QSize inner = text_->sizeHint();
        return {inner.width() + kInset, heightForWidth(inner.width() + kInset)};
    }
    QSize minimumSizeHint() const override { return {kInset + 1, 0}; }

protected:
    void resizeEvent(QResizeEvent*) override { text_->setGeometry(kInset, 0, std::max(1, width() - kInset), height()); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::line);
        p.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);
    }

private:
    static constexpr int kInset = 13;
    QWidget* text_;
};

QWidget* column(int spacing, QVBoxLayout** layout) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    *layout = l;
    return w;
}

int pendingFormulas = 0;
int formulasLookedUp = 0;

// Whether one more formula of the piece being built may be typeset.
bool mayTypeset() { return ++formulasLookedUp <= kMaxFormulasPerPiece; }

// Inline formulas are set at 14.5 in tabText whatever the text around them.
void appendFormula(AnswerText* text, const QString& tex) {
    if (!mayTypeset()) {
        text->appendPlain(u'$' + tex + u'$');
        return;
    }
    const auto found = ChatMath::lookup(tex, false, 14.5, Brand::tabText);
    if (found.state == ChatMath::State::ready) {
        text->appendFormula(found.rendered.image, found.rendered.descent, tex);
        return;
    }
    if (found.state == ChatMath::State::pending) ++pendingFormulas;
    text->appendPlain(u'$' + tex + u'$');
}

void appendSegmentsInline(AnswerText* text, const std::vector<ChatMath::Segment>& segments, bool blocksAsSource,
                          Budget& budget) {
    for (const auto& segment : segments) {
        switch (segment.kind) {
        case ChatMath::Segment::Kind::text:
            text->append(AnswerMarkdown::runs(segment.value, budget.marked));
            break;
        case ChatMath::Segment::Kind::inlineFormula:
            appendFormula(text, segment.value);
            break;
        case ChatMath::Segment::Kind::block:
            text->appendPlain(blocksAsSource ? segment.value : u'$' + segment.value + u'$');
            break;
        }
    }
}

// A list is one text: each item a paragraph with a hanging indent, its
// marker in a column of its own. As a widget per item, a list of thousands
// took seconds to build and to drop.
QWidget* listView(const std::vector<ChatBlocks::Item>& items, Budget& budget) {
    const bool ordered = std::any_of(items.begin(), items.end(), [](const auto& i) { return i.marker != "•"; });
    auto* list = new AnswerText(suit("SUIT-Regular", 13), Brand::tabText, 5);
    for (const auto& item : items) {
        QString marker = QString::fromStdString(item.marker);
        if (item.marker == "•") marker = item.level == 0 ? QStringLiteral("•") : item.level == 1 ? QStringLiteral("◦") : QStringLiteral("▪︎");
        list->startItem(18 * item.level, ordered ? 20 : 10, marker, suit("SUIT-Regular", 13), Brand::gray, 6);
        const QString text = QString::fromStdString(item.text);
        const auto segments = ChatMath::segments(text);
        bool first = true;
        for (const auto& line : ChatMath::lines(segments)) {
            if (!first) list->appendPlain(QString(QChar::LineSeparator));
            first = false;
            if (line.kind == ChatMath::Line::Kind::block) {
                // Inside an item a display formula keeps to the item's column.
                const auto found = mayTypeset() ? ChatMath::lookup(line.formula, true, 17, Brand::tabText)
                                                : ChatMath::Lookup{ChatMath::State::failed, {}};
                if (found.state == ChatMath::State::pending) ++pendingFormulas;
                if (found.state == ChatMath::State::ready) list->appendFormula(found.rendered.image, found.rendered.descent, line.formula);
                else list->appendPlain(line.formula);
                continue;
            }
            appendSegmentsInline(list, line.run, false, budget);
        }
    }
    list->setAccessibleName(list->plainText());
    return list;
}

}  // namespace

void makeSideways(QScrollArea* scroller, QWidget* content, Qt::ScrollBarPolicy bar) {
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(bar);
    scroller->setWidgetResizable(false);
    QPalette clear = scroller->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroller->setPalette(clear);
    scroller->viewport()->setPalette(clear);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setWidget(content);
    content->setAutoFillBackground(false);
}

QString unverifiedNote() { return QStringLiteral("확인되지 않은 근거"); }

int takePendingFormulas() {
    formulasLookedUp = 0;
    return std::exchange(pendingFormulas, 0);
}

AnswerText* inlineText(const QString& text, const QFont& font, const QColor& color, Budget& budget) {
    auto* out = new AnswerText(font, color, 0);
    appendSegmentsInline(out, ChatMath::segments(text), true, budget);
    out->setAccessibleName(out->plainText());
    return out;
}

QWidget* plainView(const QString& text) {
    auto* out = new AnswerText(suit("SUIT-Regular", 13), Brand::tabText, 9);
    out->appendPlain(text);
    out->setAccessibleName(out->plainText());
    return out;
}

QWidget* paragraphView(const QString& text, const QColor& color, qreal lineSpacing, Budget& budget) {
    const QFont font = suit("SUIT-Regular", 13);
    const auto segments = ChatMath::segments(text);
    if (segments.size() == 1 && segments.front().kind == ChatMath::Segment::Kind::text) {
        auto* out = new AnswerText(font, color, lineSpacing);
        out->append(AnswerMarkdown::runs(text, budget.marked));
        out->setAccessibleName(out->plainText());
        return out;
    }
    const auto lines = ChatMath::lines(segments);
    if (lines.size() == 1 && lines.front().kind == ChatMath::Line::Kind::run) {
        auto* run = new AnswerText(font, color, lineSpacing);
        appendSegmentsInline(run, lines.front().run, false, budget);
        run->setAccessibleName(run->plainText());
        return run;
    }
    QVBoxLayout* layout = nullptr;
    QWidget* out = column(10, &layout);
    AnswerText* rest = nullptr;  // the lines after the display formulas the answer has room for
    for (const auto& line : lines) {
        if (rest) {
            rest->appendPlain(QString(QChar::LineSeparator));
            if (line.kind == ChatMath::Line::Kind::block) rest->appendPlain(QStringLiteral("$$") + line.formula + QStringLiteral("$$"));
            else appendSegmentsInline(rest, line.run, false, budget);
            continue;
        }
        if (line.kind == ChatMath::Line::Kind::block) {
            if (budget.displayFormulas <= 0) {
                rest = new AnswerText(font, color, lineSpacing);
                rest->appendPlain(QStringLiteral("$$") + line.formula + QStringLiteral("$$"));
                layout->addWidget(rest);
                continue;
            }
            --budget.displayFormulas;
            auto* block = new MathBlock(line.formula, mayTypeset());
            if (block->isPending()) ++pendingFormulas;
            layout->addWidget(block);
            continue;
        }
        auto* run = new AnswerText(font, color, lineSpacing);
        appendSegmentsInline(run, line.run, false, budget);
        run->setAccessibleName(run->plainText());
        layout->addWidget(run);
    }
    if (rest) rest->setAccessibleName(rest->plainText());
    return out;
}

QWidget* codeBox(const QString& segment) {
    const qsizetype nl = segment.indexOf(u'\n');
    const QString label = nl < 0 ? segment : segment.left(nl);
    const QString code = nl < 0 ? QString() : trimmedNewlines(segment.mid(nl + 1));

    auto* box = new RoundedBox(6, Brand::paper, Brand::line);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    if (!label.isEmpty()) layout->addWidget(new TextLine(label, suit("SUIT-Regular", 10), Brand::gray));
    QLabel* codeLabel = plainLabel(code.size() > kMaxCodeLength ? code.left(kMaxCodeLength) + QChar(0x2026) : code,
                                   monospaced(12), Brand::tabText);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeLabel->setWordWrap(false);
    codeLabel->adjustSize();
    codeLabel->setAccessibleName(label.isEmpty() ? QStringLiteral("코드") : label);
    layout->addWidget(new SidewaysScroll(codeLabel));
    return box;
}

QWidget* tableView(const std::vector<std::vector<QString>>& rows, Budget& budget, int columnWidth, int cellPadding) {
    auto* scroll = new SidewaysScroll(new TableGrid(rows, columnWidth, cellPadding, budget));
    scroll->horizontalScrollBar()->setValue(0);
    return scroll;
}

QWidget* blockWidget(const ChatBlocks::Block& block, Budget& budget) {
    if (const auto* h = std::get_if<ChatBlocks::Heading>(&block)) {
        const qreal size = h->level == 1 ? 18 : h->level == 2 ? 15 : 13.5;
        AnswerText* heading = inlineText(QString::fromStdString(h->text), suit("SUIT-SemiBold", size), Brand::ink, budget);
        heading->setTopPadding(4);
        return heading;
    }
    if (const auto* p = std::get_if<ChatBlocks::Paragraph>(&block))
        return paragraphView(QString::fromStdString(p->text), Brand::tabText, 9, budget);
    if (const auto* l = std::get_if<ChatBlocks::List>(&block)) return listView(l->items, budget);
    if (const auto* q = std::get_if<ChatBlocks::Quote>(&block))
        return new QuoteRow(paragraphView(QString::fromStdString(q->text), Brand::gray, 9, budget));
    auto* wrap = new QWidget;
    auto* v = new QVBoxLayout(wrap);
    v->setContentsMargins(0, 4, 0, 4);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, Brand::line);
    rule->setPalette(pal);
    v->addWidget(rule);
    return wrap;
}

QWidget* blocksView(const QString& text, Budget& budget) {
    const auto blocks = ChatBlocks::parse(text.toStdString());
    if (static_cast<qsizetype>(blocks.size()) > budget.blocks) return plainView(text);
    budget.blocks -= static_cast<int>(blocks.size());
    if (blocks.size() == 1) {
        if (const auto* p = std::get_if<ChatBlocks::Paragraph>(&blocks.front()); p && QString::fromStdString(p->text) == text)
            return paragraphView(text, Brand::tabText, 9, budget);
        // One block needs no column around it.
        return blockWidget(blocks.front(), budget);
    }
    QVBoxLayout* layout = nullptr;
    QWidget* out = column(10, &layout);
    for (const auto& block : blocks) layout->addWidget(blockWidget(block, budget));
    return out;
}

QWidget* content(const QString& text, Budget& budget);

QWidget* paragraphGroup(const Citations::Result& paragraph, const SourceHandler& onSource, Budget& budget) {
    if (paragraph.text.isEmpty() && paragraph.cited.empty() && !paragraph.unverified) return nullptr;
    if (paragraph.cited.empty() && !paragraph.unverified) return content(paragraph.text, budget);
    QVBoxLayout* layout = nullptr;
    QWidget* group = column(6, &layout);
    if (!paragraph.text.isEmpty()) layout->addWidget(content(paragraph.text, budget));
    if (!paragraph.cited.empty()) layout->addWidget(new CitationChip(paragraph.cited, onSource), 0, Qt::AlignLeft);
    if (paragraph.unverified) layout->addWidget(new TextLine(unverifiedNote(), suit("SUIT-Regular", 10), Brand::gray));
    return group;
}

// The table of a paragraph, or its blocks when it is none (or too large).
// Each cell of a table counts as one of the answer's blocks.
QWidget* content(const QString& text, Budget& budget) {
    const auto rows = ChatMarkdownTable::rows(text.toStdString());
    const std::size_t cellCount = rows ? rows->size() * rows->front().size() : 0;
    const bool fits = rows && rows->front().size() <= static_cast<std::size_t>(kMaxTableColumns) &&
                      cellCount <= static_cast<std::size_t>(kMaxTableCells);
    if (!fits) return blocksView(text, budget);
    if (cellCount > static_cast<std::size_t>(budget.blocks)) return plainView(text);
    budget.blocks -= static_cast<int>(cellCount);
    std::vector<std::vector<QString>> cells;
    for (const auto& row : *rows) {
        std::vector<QString> r;
        for (const auto& c : row) r.push_back(QString::fromStdString(c));
        cells.push_back(std::move(r));
    }
    return tableView(cells, budget);
}

}  // namespace tessaloom::AnswerBlocks
