#pragma once
#include "TessaloomApp/Views/Chat/Citations.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace tessaloom {

// The text of one chat answer: the model's markdown laid out as a column of
// code boxes, tables and text blocks, with the citation chips of the sources
// it names. It is as tall as its content at the width it is given
// (height-for-width) and never scrolls by itself.
//
// `apply` may be called on every streamed delta: the answer is cut into the
// same pieces each time, and only pieces whose text changed are rebuilt, so
// a growing answer re-lays out its last piece only.
class AnswerView : public QWidget {
    Q_OBJECT
public:
    explicit AnswerView(QWidget* parent = nullptr);
    ~AnswerView() override;

    void apply(const QString& text, const std::vector<ChatSource>& sources);
    const QString& text() const { return text_; }
    const std::vector<ChatSource>& sources() const { return sources_; }

    // The number of pieces (code boxes and paragraph groups) that take room.
    int pieceCount() const;
    // How many pieces the last `apply` built anew.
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
    QWidget* build(Piece& piece, const Citations::Result& citation);
    void place(std::size_t index, std::unique_ptr<Piece> piece);
    void rebuildPending();
    QVBoxLayout* column_;
    std::vector<std::unique_ptr<Piece>> pieces_;
    QString text_;
    std::vector<ChatSource> sources_;
    int rebuilt_ = 0;
    bool rebuildQueued_ = false;
};

}  // namespace tessaloom
