#pragma once
#include "TessaloomApp/Views/Library/LibraryRows.hpp"

#include <QWidget>
#include <utility>
#include <vector>

class QLabel;

namespace tessaloom {

// The texts of the kind lists' headers.
namespace LibraryKindText {
// "녹음 1     업로드 2": the kinds present, in kind order.
QString allSummary(const std::vector<LibraryEntry>& entries);
// "총 길이 …     받아쓰기 완료 …     내용 없음 …     실패 …".
QString recordingSummary(const std::vector<LibraryEntry>& entries);
// "PDF 2개, 파일 1개, HTML 1개": the extensions, commonest first.
QString formatText(const std::vector<LibraryEntry>& entries);
}  // namespace LibraryKindText

// A kind list's title and one line of summary.
class KindHeader : public QWidget {
    Q_OBJECT
public:
    explicit KindHeader(QWidget* parent = nullptr);
    void apply(const QString& title, const QString& summary);
    QString title() const;
    QString summary() const;

private:
    QLabel* title_;
    QLabel* summary_;
};

// The column titles of a list over a rule; a width of 0 or less takes the
// rest of the row.
class ColumnHeads : public QWidget {
    Q_OBJECT
public:
    explicit ColumnHeads(std::vector<std::pair<QString, int>> heads, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<QString, int>> heads_;
};

// One of the library's kind lists: all entries, uploads, recordings, the
// grid of generated results, or the saved answers. Shows what it is given,
// in that order.
class LibraryKindView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { all, upload, recording, generated, note };
    explicit LibraryKindView(Kind kind, QWidget* parent = nullptr);

    void apply(std::vector<LibraryEntry> entries, LibraryActions actions,
               std::map<std::string, LibraryTextInfo> infos = {});
    Kind kind() const { return kind_; }
    const KindHeader& header() const { return *header_; }
    LibraryRows& rows() const { return *rows_; }

private:
    Kind kind_;
    KindHeader* header_;
    LibraryRows* rows_;
};

}  // namespace tessaloom
