#pragma once
#include "TessaloomApp/Views/Chat/Citations.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QTimer;
class QVBoxLayout;

namespace tessaloom {

// The text of one chat answer: the model's markdown laid out as a column of
// code boxes, tables and text blocks, with the citation chips of the sources
// it names. It is as tall as its content at the width it is given
// (height-for-width) and never scrolls by itself.
//
// `apply` may be called on every streamed delta: the answer is cut into the
// same pieces each time, and only pieces whose text changed are rebuilt, so
// a growing answer re-lays out its last piece only. A text that only grows
// is shown at most every `kGrowthInterval`: deltas arriving sooner wait for
// the next showing, which takes the latest text.
class AnswerView : public QWidget {
    Q_OBJECT
public:
    explicit AnswerView(QWidget* parent = nullptr);
    ~AnswerView() override;

    void apply(const QString& text, const std::vector<ChatSource>& sources);
    // The text last applied, which may still be waiting to be shown.
    const QString& text() const { return text_; }
    const std::vector<ChatSource>& sources() const { return sources_; }
    // The text the pieces show.
    const QString& shownText() const { return shown_; }

    // An answer is cut into at most this many pieces; the last of them holds
    // the rest of the answer as plain text.
    static constexpr int kMaxPieces = 400;
    static constexpr int kGrowthInterval = 250;  // milliseconds

    // The number of pieces (code boxes and paragraph groups) that take room.
    int pieceCount() const;
    // How many pieces the last showing built anew.
    int rebuiltPieces() const { return rebuilt_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user picked a cited source in a paragraph's citation chip.
    void sourceChosen(const tessaloom::ChatSource& source);

private:
    struct Piece;
    void showLatest();
    QWidget* build(Piece& piece, const Citations::Result& citation);
    void place(std::size_t index, std::unique_ptr<Piece> piece);
    void rebuildPending();
    QVBoxLayout* column_;
    QTimer* growth_;  // runs for kGrowthInterval after a showing
    std::vector<std::unique_ptr<Piece>> pieces_;
    QString text_, shown_;
    std::vector<ChatSource> sources_, shownSources_;
    bool waiting_ = false;  // text_ grew since it was shown
    int rebuilt_ = 0;
    bool rebuildQueued_ = false;
};

}  // namespace tessaloom
