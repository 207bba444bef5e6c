#include "TessaloomApp/Views/Library/LibraryKindViews.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace tessaloom {

namespace {

const QString kGap = QStringLiteral("     ");

}  // namespace

namespace LibraryKindText {

QString allSummary(const std::vector<LibraryEntry>& entries) {
    QStringList parts;
    for (const auto& kind : LibraryLook::order) {
        const auto n = std::count_if(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return e.kind() == kind; });
        if (n > 0) parts << LibraryLook::kindLabel(kind) + QLatin1Char(' ') + QString::number(n);
    }
    return parts.join(kGap);
}

QString recordingSummary(const std::vector<LibraryEntry>& entries) {
    double total = 0;
    int transcribed = 0, empty = 0, failed = 0;
    for (const auto& e : entries) {
        const auto* r = e.recording();
        if (!r) continue;
        total += r->duration;
        if (r->status == Recording::Status::ready) (r->hasTranscript() ? transcribed : empty) += 1;
        if (r->status == Recording::Status::failed) ++failed;
    }
    return QStringLiteral("총 길이 ") + QString::fromStdString(RecordingText::duration(total)) + kGap +
           QStringLiteral("받아쓰기 완료 %1").arg(transcribed) + kGap + QStringLiteral("내용 없음 %1").arg(empty) + kGap +
           QStringLiteral("실패 %1").arg(failed);
}

QString formatText(const std::vector<LibraryEntry>& entries) {
    std::map<QString, int> counts;
    for (const auto& e : entries)
        if (const auto* item = e.item()) ++counts[LibraryLook::extension(item->filename).toLower().toUpper()];
    std::vector<std::pair<QString, int>> pairs(counts.begin(), counts.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    QStringList parts;
    for (const auto& [key, n] : pairs)
        parts << (key.isEmpty() ? QStringLiteral("파일") : key) + QStringLiteral(" %1개").arg(n);
    return parts.join(QStringLiteral(", "));
}

}  // namespace LibraryKindText

KindHeader::KindHeader(QWidget* parent)
    : QWidget(parent),
      title_(LibraryLook::label({}, "SUIT-Medium", 16, Brand::ink, this)),
      summary_(LibraryLook::label({}, "SUIT-Regular", 11, Brand::gray, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(title_);
    layout->addWidget(summary_);
}

void KindHeader::apply(const QString& title, const QString& summary) {
    title_->setText(title);
    summary_->setText(summary);
    setAccessibleName(title);
}

QString KindHeader::title() const { return title_->text(); }
QString KindHeader::summary() const { return summary_->text(); }

ColumnHeads::ColumnHeads(std::vector<std::pair<QString, int>> heads, QWidget* parent)
    : QWidget(parent), heads_(std::move(heads)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QStringList names;
    for (const auto& h : heads_) names << h.first;
    setAccessibleName(names.join(QStringLiteral(", ")));
}

QSize ColumnHeads::sizeHint() const { return {400, 30 + 13 + 8 + 1}; }

void ColumnHeads::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont font = BrandFonts::face(QStringLiteral("SUIT-Regular"), 10);
    p.setFont(font);
    p.setPen(Brand::gray);
    qreal x = 28;
    for (const auto& [text, width] : heads_) {
        const qreal w = width > 0 ? width : std::max<qreal>(0, this->width() - x);
        p.drawText(QRectF(x, 30, w, 13), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(font).elidedText(text, Qt::ElideRight, w));
        x += w;
    }
    p.fillRect(QRectF(0, height() - 1, width(), 1), Brand::line);
}

LibraryKindView::LibraryKindView(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind), header_(new KindHeader(this)) {
    const LibraryRowStyle style = kind == Kind::all         ? LibraryRowStyle::all
                                  : kind == Kind::upload    ? LibraryRowStyle::upload
                                  : kind == Kind::recording ? LibraryRowStyle::recording
                                  : kind == Kind::generated ? LibraryRowStyle::card
                                                            : LibraryRowStyle::note;
    rows_ = new LibraryRows(style, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    switch (kind) {
    case Kind::all:
        layout->addWidget(new ColumnHeads({{QStringLiteral("제목"), 248}, {QStringLiteral("종류"), 112}, {QStringLiteral("수정일"), 0}}, this));
        break;
    case Kind::upload:
        layout->addWidget(new ColumnHeads({{QStringLiteral("이름"), 228}, {QStringLiteral("형식"), 88},
                                           {QStringLiteral("수정일"), 114}, {QStringLiteral("연결한 프로젝트"), 0}},
                                          this));
        break;
    case Kind::recording:
        layout->addWidget(new ColumnHeads({{QStringLiteral("제목"), 220}, {QStringLiteral("녹음한 때"), 112},
                                           {QStringLiteral("길이"), 116}, {QStringLiteral("받아쓰기"), 0}},
                                          this));
        break;
    case Kind::generated: layout->addSpacing(26); break;
    case Kind::note: layout->addSpacing(18); break;
    }
    layout->addWidget(rows_);
    if (kind == Kind::upload) {
        layout->addSpacing(18);
        auto* footnote = LibraryLook::label({}, "SUIT-Regular", 11, Brand::gray, this);
        footnote->setText(QStringLiteral("올린 파일은 연결한 대화와 프로젝트에서 답변 근거로 써요."));
        layout->addWidget(footnote);
    }
    layout->addStretch(1);
}

void LibraryKindView::apply(std::vector<LibraryEntry> entries, LibraryActions actions,
                            std::map<std::string, LibraryTextInfo> infos) {
    const QString n = QString::number(entries.size()) + QStringLiteral("개");
    switch (kind_) {
    case Kind::all: header_->apply(QStringLiteral("전체 ") + n, LibraryKindText::allSummary(entries)); break;
    case Kind::upload: header_->apply(QStringLiteral("업로드 ") + n, QStringLiteral("내가 올린 파일의 복사본이에요")); break;
    case Kind::recording: header_->apply(QStringLiteral("녹음 ") + n, LibraryKindText::recordingSummary(entries)); break;
    case Kind::generated:
        header_->apply(QStringLiteral("생성한 결과물 ") + n,
                       QStringLiteral("채팅에서 만든 결과물이에요     형식은 ") + LibraryKindText::formatText(entries));
        break;
    case Kind::note: header_->apply(QStringLiteral("저장한 답변 ") + n, QStringLiteral("채팅 답변을 저장해 둔 글이에요")); break;
    }
    rows_->setAccessibleName(header_->title());
    rows_->apply(std::move(entries), std::move(actions), std::move(infos));
}

}  // namespace tessaloom
