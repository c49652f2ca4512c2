#pragma once

#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QStackedLayout;
class QVideoWidget;

// The preview of the popup. It receives the preview movie (the program folder and the media URL
// in its VideoPath) and plays the URL that the movie carries: the picture of a video, or the
// format's description with a playing indicator for a sound. It starts muted; a click toggles
// the sound. A media it cannot play leaves "No preview" in its place.
class TPreviewPlayer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPreviewPlayer)

public:
    explicit TPreviewPlayer(QWidget* Parent = nullptr);

    // Plays the media the movie carries; an empty movie stops and forgets it. Raises when the
    // player itself cannot work here.
    void SetMovie(const QString& Movie);
    QString Movie() const { return CurrentMovie; }
    void Stop();
    // What stands in the picture's place for a sound.
    void SetDescription(const QString& Text);
    bool Muted() const;
    // What the preview shows now: "video", "audio" or "none".
    QString Showing() const;

    QMediaPlayer* Player = nullptr;
    QVideoWidget* Video = nullptr;

protected:
    void mousePressEvent(QMouseEvent* Event) override;

private:
    void ShowState();
    void ShowSoundHint();

    QAudioOutput* Audio = nullptr;
    QLabel* AudioPanel = nullptr;
    QLabel* NoPreview = nullptr;
    QStackedLayout* Pages = nullptr;
    QString CurrentMovie;
    QString Description;
    bool Failed = false;
};
