#pragma once
#include "TessaloomApp/Recording/RecordingProblem.hpp"
#include "TessaloomCore/Recording/RecordingPipeline.hpp"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace tessaloom {

// The voice-note control of the tray panel, top to bottom: the last
// recording problem, what processing does with the last recording, and the
// recording line: the running recording with its elapsed time and a finish
// button, else the start button. Without `allowStart` only a running
// recording shows, so that it can always be finished.
class MenuBarRecordingRow : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarRecordingRow(bool allowStart, QWidget* parent = nullptr);

    // What the app state publishes; `startedAt` is the running recording's
    // start (seconds since 1970), none when nothing records.
    void apply(const std::optional<RecordingProblem>& problem, const std::optional<RecordingPipeline::Step>& work,
               std::optional<double> startedAt);
    // Seconds since 1970; tests replace it.
    std::function<double()> now;

    QAbstractButton* startButton() const { return start_; }
    QAbstractButton* finishButton() const { return finish_; }
    QAbstractButton* problemLine() const { return problem_; }
    QWidget* workLine() const { return work_; }
    QWidget* activeLine() const { return active_; }
    QString elapsed() const;

signals:
    void startRequested();
    void finishRequested();
    // The problem line was pressed where a settings page cures the problem.
    void settingsRequested();

private:
    void tick();

    bool allowStart_;
    std::optional<double> startedAt_;
    QAbstractButton* problem_;
    QWidget* work_;
    QWidget* active_;
    QLabel* clock_;
    QAbstractButton* finish_;
    QAbstractButton* start_;
    QTimer ticker_;
};

}  // namespace tessaloom
