// The recording control on the trailing side of the main window's title bar.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Views/Recording/RecordingControl.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::TempDir;

struct ControlFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainWindow> window;
    RecordingTitleControl* control = nullptr;
    ControlFixture() {
        AppStateOptions options = testing::stateOptions(dir, defaults);
        state = std::make_unique<AppState>(std::move(options));
        state->bootstrapped = true;
        window = std::make_unique<MainWindow>(*state);
        control = window->findChild<RecordingTitleControl*>();
    }
    QImage show(const char* rendering) {
        emit state->changed();
        QImage image = testing::render(*window, QSize(1180, 760));
        testing::keep(image, rendering);
        return image;
    }
    bool shown(QWidget* w) const { return w->isVisibleTo(window.get()); }
};

TEST(RecordingTitleControl, showsWhatTheRecordingStateAllows) {
    ControlFixture f;
    ASSERT_TRUE(f.control);
    AppState& s = *f.state;
    struct Case {
        const char* rendering;
        std::function<void()> set;
        bool problem, work, start, stop;
        const char* text;  // the work text or the clock, where shown
    };
    const std::vector<Case> cases{
        {"recording-control-login", [&] { s.phase = AppPhase::login; }, false, false, false, false, ""},
        {"recording-control-ready", [&] { s.phase = AppPhase::ready; }, false, false, true, false, ""},
        {"recording-control-transcribing",
         [&] { s.recording().recordingWork = RecordingPipeline::Step::transcribing(0.424); }, false, true, true, false,
         "받아쓰는 중 42%"},
        {"recording-control-naming", [&] { s.recording().recordingWork = RecordingPipeline::Step::naming(); }, false, true, true,
         false, "녹음을 정리하는 중"},
        {"recording-control-recording",
         [&] {
             s.recording().recordingWork.reset();
             s.recording().activeRecording = ActiveRecording{1, systemNow() - 59.4};
         },
         false, false, false, true, "0:59"},
        {"recording-control-long-recording-outside-ready",
         [&] {
             s.phase = AppPhase::permissions;
             s.recording().activeRecording = ActiveRecording{1, systemNow() - 3725.4};
         },
         false, false, false, true, "1:02:05"},
        {"recording-control-problem-while-recording",
         [&] {
             s.recording().activeRecording = ActiveRecording{1, systemNow() - 3725.4};
             s.recording().recordingProblem = RecordingProblem::microphone();
         },
         true, false, false, true, "1:02:05"},
        {"recording-control-problem",
         [&] {
             s.phase = AppPhase::ready;
             s.recording().activeRecording.reset();
             s.recording().recordingProblem = RecordingProblem::failed("녹음을 시작하지 못했어요. 장치가 없어요");
         },
         true, false, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rendering);
        const double setAt = systemNow();
        c.set();
        f.show(c.rendering);
        EXPECT_EQ(f.shown(f.control->problemButton()), c.problem);
        EXPECT_EQ(f.shown(f.control->workIndicator()), c.work);
        EXPECT_EQ(f.shown(f.control->startButton()), c.start);
        EXPECT_EQ(f.shown(f.control->stopButton()), c.stop);
        if (c.work) {
            EXPECT_EQ(f.control->workText().toStdString(), c.text);
        }
        if (c.stop) {
            // The clock runs on while the case is shown, and a crowded
            // machine may take seconds over it: any second since the case
            // began is right, and the case's own text when it took no time.
            const std::string clock = f.control->stopButton()->clock().toStdString();
            const double startedAt = s.recording().activeRecording->startedAt;
            bool counted = false;
            for (double at = setAt; at < systemNow() + 1; at += 1)
                counted = counted || RecordingText::clock(at - startedAt) == clock;
            EXPECT_TRUE(counted) << clock;
            if (systemNow() - setAt < 0.5) {
                EXPECT_EQ(clock, c.text);
            }
        }
        if (c.problem) {
            EXPECT_EQ(f.control->problemButton()->toolTip().toStdString(), s.recording().recordingProblem->message());
            EXPECT_TRUE(f.control->problemButton()->showsText());
            // The problem stands before the button beside it.
            QWidget* next = c.stop ? f.control->stopButton() : f.control->startButton();
            EXPECT_LT(f.control->problemButton()->geometry().right(), next->geometry().left());
        }
        // Nothing of the control spills out of the title bar.
        EXPECT_LE(f.control->geometry().right(), f.control->parentWidget()->width());
    }
}

TEST(RecordingTitleControl, aNarrowTitleBarKeepsTheStartButtonAndShowsTheProblemAsASymbol) {
    ControlFixture f;
    AppState& s = *f.state;
    s.phase = AppPhase::ready;
    s.recording().recordingProblem = RecordingProblem::microphone();
    s.recording().recordingWork = RecordingPipeline::Step::transcribing(0.5);
    emit s.changed();
    RecordingTitleControl control(s);
    control.apply();
    const int pill = control.startButton()->sizeHint().width();
    const QImage image = testing::render(control, QSize(pill + 40, 44));
    testing::keep(image, "recording-control-narrow");
    EXPECT_EQ(control.startButton()->width(), pill);
    EXPECT_FALSE(control.problemButton()->showsText());
    EXPECT_GT(control.problemButton()->width(), 0);
}

}  // namespace
}  // namespace tessaloom
