#pragma once
#include "TessaloomApp/Recording/AudioPlayback.hpp"
#include "TessaloomCore/Models/Recording.hpp"

#include <QDialog>

class QAbstractButton;
class QLabel;

namespace tessaloom {

class BrandButton;
class FileSuggestionState;
class RecordingState;

// One voice recording: title, when and how long, a notice about its state,
// the summary and the transcript; from here it is listened to, transcribed
// again, shown in the file manager or deleted.
class RecordingDetailSheet : public QDialog {
    Q_OBJECT
public:
    // `soundServer`: where the audio plays (the desktop's when empty); the
    // transcript is shown in the file manager through `files`.
    RecordingDetailSheet(RecordingState& state, FileSuggestionState& files, Recording recording,
                         std::string soundServer = {}, QWidget* parent = nullptr);
    ~RecordingDetailSheet() override;
    void apply();
    const AudioPlayback& playback() const { return player_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void togglePlay();
    void confirmDelete();

    RecordingState& state_;
    FileSuggestionState& files_;
    Recording recording_;
    AudioPlayback player_;
    QLabel* notice_;
    QLabel* audioNote_;
    BrandButton* play_;
    BrandButton* delete_;
    BrandButton* retranscribe_;
    BrandButton* reveal_;
};

}  // namespace tessaloom
