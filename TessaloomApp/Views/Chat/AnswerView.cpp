#include "TessaloomApp/Views/Chat/AnswerView.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/AnswerBlocks.hpp"
#include "TessaloomApp/Views/Chat/Citations.hpp"

#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"

#include <QTimer>
#include <QVBoxLayout>

namespace tessaloom {

// One code box or paragraph group of the answer, kept while its text stays.
struct AnswerView::Piece {
    bool code = false;
    QString text;
    std::vector<ChatSource> cited;  // what the group was built with
    bool unverified = false;
    bool pending = false;           // shows formulas MathJax has not typeset yet
    QWidget* widget = nullptr;      // none when the paragraph takes no room
};

namespace {

// The answer's pieces in order: odd segments between "```" are code, even
// ones prose, and prose splits into paragraphs at "\n\n".
struct Cut {
    bool code;
    QString text;
};

std::vector<Cut> cut(const QString& text) {
    std::vector<Cut> out;
    const QStringList segments = text.split(QStringLiteral("```"));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i % 2 == 1) {
            out.push_back({true, segments[i]});
            continue;
        }
        for (const QString& paragraph : segments[i].split(QStringLiteral("\n\n"))) out.push_back({false, paragraph});
    }
    return out;
}

}  // namespace

AnswerView::AnswerView(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(QStringLiteral("답변"));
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
    if (piece.code) {
        widget = AnswerBlocks::codeBox(piece.text);
    } else {
        piece.cited = citation.cited;
        piece.unverified = citation.unverified;
        widget = AnswerBlocks::paragraphGroup(citation, [this](const ChatSource& s) { emit sourceChosen(s); });
    }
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
        piece->code = pieces_[index]->code;
        piece->text = pieces_[index]->text;
        const auto citation = Citations::resolve(piece->text, sources_);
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
    rebuilt_ = 0;
    const bool sourcesChanged = sources != sources_;
    text_ = text;
    sources_ = sources;
    const auto cuts = cut(text);

    std::size_t index = 0;
    for (; index < cuts.size(); ++index) {
        const Cut& c = cuts[index];
        Citations::Result citation;
        if (!c.code) citation = Citations::resolve(c.text, sources);
        if (index < pieces_.size()) {
            const Piece& old = *pieces_[index];
            const bool same = old.code == c.code && old.text == c.text &&
                              (c.code || !sourcesChanged || (old.cited == citation.cited && old.unverified == citation.unverified));
            if (same) continue;
        }
        auto piece = std::make_unique<Piece>();
        piece->code = c.code;
        piece->text = c.text;
        piece->widget = build(*piece, citation);
        place(index, std::move(piece));
    }
    while (pieces_.size() > cuts.size()) {
        if (QWidget* old = pieces_.back()->widget) {
            column_->removeWidget(old);
            delete old;
        }
        pieces_.pop_back();
    }
    updateGeometry();
}

int AnswerView::heightForWidth(int width) const { return column_->heightForWidth(width); }

QSize AnswerView::sizeHint() const { return column_->sizeHint(); }

QSize AnswerView::minimumSizeHint() const { return {0, 0}; }

}  // namespace tessaloom
