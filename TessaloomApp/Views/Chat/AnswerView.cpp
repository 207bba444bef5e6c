#include "TessaloomApp/Views/Chat/AnswerView.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/AnswerBlocks.hpp"
#include "TessaloomApp/Views/Chat/Citations.hpp"

#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"

#include <QTimer>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

// Code between fences, a paragraph of prose, or the rest of an answer past
// its last piece, shown as plain text.
enum class Kind { code, prose, plain };

}  // namespace

// One code box or paragraph group of the answer, kept while its text stays.
struct AnswerView::Piece {
    Kind kind = Kind::prose;
    QString text;
    std::vector<ChatSource> cited;  // what the group was built with
    bool unverified = false;
    bool pending = false;           // shows formulas MathJax has not typeset yet
    AnswerBlocks::Budget given;     // the answer's room left before the piece
    AnswerBlocks::Budget left;      // and after it
    QWidget* widget = nullptr;      // none when the paragraph takes no room
};

namespace {

// The answer's pieces in order: odd segments between "```" are code, even
// ones prose, and prose splits into paragraphs at "\n\n". Past
// `AnswerView::kMaxPieces`, the last piece is the rest of the answer from
// where it starts, as plain text.
struct Cut {
    Kind kind;
    QString text;
};

std::vector<Cut> cut(const QString& text) {
    struct Span {
        Kind kind;
        qsizetype from, to;  // the piece's text
        qsizetype start;     // where its part of the answer starts, its fence included
    };
    std::vector<Span> spans;
    const auto full = [&] { return spans.size() > static_cast<std::size_t>(AnswerView::kMaxPieces); };
    const QStringView fence = u"```", gap = u"\n\n";
    qsizetype at = 0;
    for (bool code = false; !full(); code = !code) {
        const qsizetype next = text.indexOf(fence, at);
        const qsizetype end = next < 0 ? text.size() : next;
        if (code) {
            spans.push_back({Kind::code, at, end, at - fence.size()});
        } else {
            for (qsizetype from = at; !full();) {
                const qsizetype stop = text.indexOf(gap, from);
                if (stop < 0 || stop + gap.size() > end) {
                    spans.push_back({Kind::prose, from, end, from});
                    break;
                }
                spans.push_back({Kind::prose, from, stop, from});
                from = stop + gap.size();
            }
        }
        if (next < 0) break;
        at = next + fence.size();
    }
    std::vector<Cut> out;
    const std::size_t kept = full() ? AnswerView::kMaxPieces - 1 : spans.size();
    for (std::size_t i = 0; i < kept; ++i) out.push_back({spans[i].kind, text.mid(spans[i].from, spans[i].to - spans[i].from)});
    if (kept < spans.size()) out.push_back({Kind::plain, text.mid(spans[kept].start)});
    return out;
}

}  // namespace

AnswerView::AnswerView(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)), growth_(new QTimer(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(QStringLiteral("답변"));
    growth_->setSingleShot(true);
    growth_->setInterval(kGrowthInterval);
    connect(growth_, &QTimer::timeout, this, [this] {
        if (waiting_) showLatest();
    });
    // Formulas typeset meanwhile replace their source in the pieces that
    // were waiting for them, a batch at a time.
    connect(&ChatMath::notifier(), &ChatMath::Notifier::typeset, this, [this] {
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(200, this, [this] {
            rebuildQueued_ = false;
            rebuildPending();
        });
    });
}

QWidget* AnswerView::build(Piece& piece, const Citations::Result& citation) {
    AnswerBlocks::takePendingFormulas();
    QWidget* widget = nullptr;
    AnswerBlocks::Budget budget = piece.given;
    switch (piece.kind) {
    case Kind::code:
        widget = AnswerBlocks::codeBox(piece.text);
        break;
    case Kind::plain:
        widget = AnswerBlocks::plainView(piece.text);
        break;
    case Kind::prose:
        piece.cited = citation.cited;
        piece.unverified = citation.unverified;
        widget = AnswerBlocks::paragraphGroup(citation, [this](const ChatSource& s) { emit sourceChosen(s); }, budget);
        break;
    }
    piece.left = budget;
    piece.pending = AnswerBlocks::takePendingFormulas() > 0;
    return widget;
}

void AnswerView::place(std::size_t index, std::unique_ptr<Piece> piece) {
    ++rebuilt_;
    if (index < pieces_.size()) {
        if (QWidget* old = pieces_[index]->widget) {
            column_->removeWidget(old);
            delete old;
        }
        pieces_[index] = std::move(piece);
    } else {
        pieces_.push_back(std::move(piece));
    }
    // Pieces without room have no widget; the layout holds only the others, in order.
    if (QWidget* w = pieces_[index]->widget) {
        int at = 0;
        for (std::size_t k = 0; k < index; ++k)
            if (pieces_[k]->widget) ++at;
        column_->insertWidget(at, w);
    }
}

void AnswerView::rebuildPending() {
    rebuilt_ = 0;
    for (std::size_t index = 0; index < pieces_.size(); ++index) {
        if (!pieces_[index]->pending) continue;
        auto piece = std::make_unique<Piece>();
        piece->kind = pieces_[index]->kind;
        piece->text = pieces_[index]->text;
        piece->given = pieces_[index]->given;
        const auto citation = Citations::resolve(piece->text, shownSources_);
        piece->widget = build(*piece, citation);
        place(index, std::move(piece));
    }
    if (rebuilt_ > 0) updateGeometry();
}

AnswerView::~AnswerView() = default;

int AnswerView::pieceCount() const {
    return static_cast<int>(std::count_if(pieces_.begin(), pieces_.end(), [](const auto& p) { return p->widget; }));
}

void AnswerView::apply(const QString& text, const std::vector<ChatSource>& sources) {
    const bool grows = sources == shownSources_ && text.size() > shown_.size() && text.startsWith(shown_);
    text_ = text;
    sources_ = sources;
    if (grows && growth_->isActive()) {
        waiting_ = true;
        rebuilt_ = 0;
        return;
    }
    showLatest();
}

void AnswerView::showLatest() {
    waiting_ = false;
    rebuilt_ = 0;
    const bool sourcesChanged = sources_ != shownSources_;
    shown_ = text_;
    shownSources_ = sources_;
    const auto cuts = cut(shown_);

    AnswerBlocks::Budget budget;
    std::size_t index = 0;
    for (; index < cuts.size(); ++index) {
        const Cut& c = cuts[index];
        Citations::Result citation;
        if (c.kind == Kind::prose) citation = Citations::resolve(c.text, shownSources_);
        if (index < pieces_.size()) {
            const Piece& old = *pieces_[index];
            const bool same = old.kind == c.kind && old.text == c.text && old.given == budget &&
                              (c.kind != Kind::prose || !sourcesChanged ||
                               (old.cited == citation.cited && old.unverified == citation.unverified));
            if (same) {
                budget = old.left;
                continue;
            }
        }
        auto piece = std::make_unique<Piece>();
        piece->kind = c.kind;
        piece->text = c.text;
        piece->given = budget;
        piece->widget = build(*piece, citation);
        budget = piece->left;
        place(index, std::move(piece));
    }
    while (pieces_.size() > cuts.size()) {
        if (QWidget* old = pieces_.back()->widget) {
            column_->removeWidget(old);
            delete old;
        }
        pieces_.pop_back();
    }
    if (rebuilt_ > 0) growth_->start();
    updateGeometry();
}

int AnswerView::heightForWidth(int width) const { return column_->heightForWidth(width); }

QSize AnswerView::sizeHint() const { return column_->sizeHint(); }

QSize AnswerView::minimumSizeHint() const { return {0, 0}; }

}  // namespace tessaloom
