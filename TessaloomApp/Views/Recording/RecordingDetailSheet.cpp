#include "TessaloomApp/Views/Recording/RecordingDetailSheet.hpp"

#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/ReadOnlyTextView.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Recording/RecordingDetail.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/DateText.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace tessaloom {
namespace {

BrandButton* button(const QString& title, BrandButton::Kind kind, QWidget* parent) {
    auto* b = new BrandButton(title, kind, parent);
    b->setAccessibleName(title);
    return b;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

QString transcript(const Recording& r) {
    if (!r.hasTranscript()) return QStringLiteral("받아쓴 내용이 없어요.");
    QStringList parts;
    for (const auto& u : r.utterances()) parts << QString::fromStdString(u);
    return parts.join(QStringLiteral("\n\n"));
}

}  // namespace

RecordingDetailSheet::RecordingDetailSheet(RecordingState& state, FileSuggestionState& files, Recording recording,
                                           std::string soundServer, QWidget* parent)
    : QDialog(parent),
      state_(state),
      files_(files),
      recording_(std::move(recording)),
      player_(std::move(soundServer)) {
    const QString title = QString::fromStdString(recording_.displayTitle());
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedSize(640, 520);
    ScreenParts::fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(27, 22, 20, 0);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(PlainLabel::make(title, "SUIT-Bold", 18, Brand::ink, this));
    heading->addWidget(PlainLabel::make(QString::fromStdString(
                                  RecordingText::date(recording_.startedAt, "yyyy년 M월 d일 HH:mm", DateText::currentTimeZoneId()) +
                                  " · " + RecordingText::duration(recording_.duration)),
                              "SUIT-Regular", 12, Brand::gray, this));
    header->addLayout(heading, 1);
    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setFlat(true);
    close->setAccessibleName(QStringLiteral("닫기"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(27, 18, 27, 0);
    body->setSpacing(8);
    notice_ = PlainLabel::make({}, "SUIT-Regular", 12, Brand::ink, this);
    notice_->setWordWrap(true);
    body->addWidget(notice_);
    if (recording_.summary && !recording_.summary->empty()) {
        body->addWidget(PlainLabel::make(QStringLiteral("요약"), "SUIT-SemiBold", 11, Brand::gray, this));
        auto* summary = PlainLabel::make(QString::fromStdString(*recording_.summary), "SUIT-Regular", 12, Brand::tabText, this);
        summary->setWordWrap(true);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->addWidget(summary);
    }
    body->addSpacing(6);
    body->addWidget(PlainLabel::make(QStringLiteral("받아쓴 글"), "SUIT-SemiBold", 11, Brand::gray, this));
    column->addLayout(body);
    auto* text = new ReadOnlyTextView(transcript(recording_), false, this);
    text->setAccessibleName(QStringLiteral("받아쓴 글"));
    auto* textBox = new QVBoxLayout;
    textBox->setContentsMargins(15, 0, 15, 8);
    textBox->addWidget(text);
    column->addLayout(textBox, 1);

    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    ScreenParts::fill(line, Brand::line);
    column->addWidget(line);
    auto* footerBox = new QWidget(this);
    footerBox->setFixedHeight(63);
    auto* footer = new QHBoxLayout(footerBox);
    footer->setContentsMargins(24, 0, 24, 0);
    footer->setSpacing(8);
    play_ = button(QStringLiteral("듣기"), BrandButton::Kind::secondary, this);
    connect(play_, &QAbstractButton::clicked, this, &RecordingDetailSheet::togglePlay);
    audioNote_ = PlainLabel::make({}, "SUIT-Regular", 11, Brand::gray, this);
    delete_ = button(QStringLiteral("녹음 삭제"), BrandButton::Kind::secondary, this);
    connect(delete_, &QAbstractButton::clicked, this, &RecordingDetailSheet::confirmDelete);
    retranscribe_ = button(QStringLiteral("다시 받아쓰기"), BrandButton::Kind::primary, this);
    connect(retranscribe_, &QAbstractButton::clicked, this, [this] {
        state_.retranscribe(recording_);
        accept();
    });
    reveal_ = button(QStringLiteral("파일 관리자에서 보기"), BrandButton::Kind::secondary, this);
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (recording_.textPath) files_.revealInFileManager(*recording_.textPath);
    });
    auto* done = button(QStringLiteral("닫기"), BrandButton::Kind::secondary, this);
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);
    footer->addWidget(play_);
    footer->addWidget(audioNote_);
    footer->addStretch(1);
    for (auto* b : {delete_, retranscribe_, reveal_, done}) footer->addWidget(b);
    column->addWidget(footerBox);
    apply();
}

RecordingDetailSheet::~RecordingDetailSheet() { player_.stop(); }

void RecordingDetailSheet::apply() {
    // The files are looked at anew each time: a transcript may have moved,
    // audio may have expired.
    const bool textExists = recording_.textPath && fileExists(*recording_.textPath);
    const bool audioExists = !recording_.audioDeletedAt && fileExists(recording_.audioPath);
    const auto notice = RecordingDetail::notice(recording_, textExists);
    // A recording that waits for the speech model fetches it from here: the
    // button says so, and the size is said before the press.
    const bool fetches = RecordingState::waitsForSpeechModel(recording_) && !state_.speechModelPresent();
    notice_->setVisible(notice.has_value());
    notice_->setText(QString::fromStdString(notice.value_or("")) +
                     (fetches ? QStringLiteral("\n받아쓰기 모델은 %1예요.").arg(RecordingState::speechModelSize()) : QString()));
    const QString retranscribeTitle = fetches ? QStringLiteral("모델 내려받고 받아쓰기") : QStringLiteral("다시 받아쓰기");
    retranscribe_->setText(retranscribeTitle);
    retranscribe_->setAccessibleName(retranscribeTitle);
    const auto note = RecordingDetail::audioNote(recording_, audioExists, systemNow());
    audioNote_->setVisible(note.has_value());
    audioNote_->setText(QString::fromStdString(note.value_or("")));
    play_->setVisible(audioExists);
    const QString playTitle = player_.playing() ? QStringLiteral("멈추기") : QStringLiteral("듣기");
    play_->setText(playTitle);
    play_->setAccessibleName(playTitle);
    const auto status = recording_.status;
    delete_->setVisible(status == Recording::Status::ready || status == Recording::Status::failed);
    retranscribe_->setVisible(status == Recording::Status::failed && audioExists);
    reveal_->setVisible(textExists);
}

void RecordingDetailSheet::togglePlay() {
    if (player_.playing()) {
        player_.stop();
    } else {
        QPointer<RecordingDetailSheet> self(this);
        // Played to the end: the button turns back on the GUI thread.
        player_.start(recording_.audioPath, [self] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self) self->apply();
            }, Qt::QueuedConnection);
        });
    }
    apply();
}

void RecordingDetailSheet::confirmDelete() {
    // The transcript file is promised to stay only where there is one.
    const bool textExists = recording_.textPath && fileExists(*recording_.textPath);
    auto* box = new BrandAlert(this, QStringLiteral("녹음을 삭제할까요?"),
                               textExists ? QStringLiteral("앱 안의 기록과 녹음 파일을 지워요. 받아쓴 글 파일(.md)은 남아요.")
                                          : QStringLiteral("앱 안의 기록과 녹음 파일을 지워요."));
    BrandButton* cancel = box->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    box->addButton(QStringLiteral("삭제"), BrandAlert::Role::destructive, [this] {
        state_.deleteRecording(recording_);
        accept();
    });
    box->setDefaultButton(cancel);
    box->open();
}

void RecordingDetailSheet::hideEvent(QHideEvent* event) {
    player_.stop();
    apply();
    QDialog::hideEvent(event);
}

}  // namespace tessaloom
