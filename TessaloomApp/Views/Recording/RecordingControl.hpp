#pragma once
#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
#include <optional>

class QLabel;

namespace tessaloom {

class AppState;
class HoverFade;
class RecordingProblem;

// The filled capsule of the record and stop buttons: a six-bar waveform
// glyph, a word and, while recording, the elapsed time in digits of equal
// width.
class RecordingPill : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecordingPill(QWidget* parent = nullptr);
    // Without a clock the pill reads as the start button.
    void apply(const QString& word, const std::optional<QString>& clock);
    QString clock() const { return clock_.value_or(QString()); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int clockWidth() const;
    HoverFade* hover_;
    std::optional<QString> clock_;
};

// Names why recording cannot go on, with its warning symbol; where the
// title bar is too narrow for the text, the symbol alone. A press asks for
// the settings page that cures the problem, where there is one.
class RecordingProblemButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecordingProblemButton(QWidget* parent = nullptr);
    void apply(const RecordingProblem& problem);
    bool showsText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool curable_ = false;
};

// The trailing side of the title bar: the problem button when there is a
// problem, then the stop button while recording, or else in the ready phase
// what processing does with the last recording and the start button.
class RecordingTitleControl : public QWidget {
    Q_OBJECT
public:
    explicit RecordingTitleControl(AppState& state, QWidget* parent = nullptr);
    void apply();

    RecordingProblemButton* problemButton() const { return problem_; }
    RecordingPill* startButton() const { return start_; }
    RecordingPill* stopButton() const { return stop_; }
    QWidget* workIndicator() const { return work_; }
    QString workText() const;

private:
    void tick();

    AppState& state_;
    RecordingProblemButton* problem_;
    QWidget* work_;
    QLabel* workLabel_;
    RecordingPill* start_;
    RecordingPill* stop_;
    QTimer clock_;
};

}  // namespace tessaloom
