#pragma once

#include "detection/media.h"
#include "settings/settings.h"

#include <QPointer>
#include <QWidget>

class QAudioOutput;
class QBuffer;
class TPreviewFetch;
class QLabel;
class QMediaPlayer;
class QStackedLayout;
class QVideoWidget;

// The preview of the popup. It receives the preview movie (the program folder and the media URL
// in its VideoPath) and plays the media that the movie names: the picture of a video, or the
// format's description with a playing indicator for a sound. It starts muted; a click toggles
// the sound. A media it cannot play, or whose bytes do not come in time, leaves "No preview" in
// its place. The player never reads the network: Corvela's own client fetches the bytes it plays.
class TPreviewPlayer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPreviewPlayer)

public:
    explicit TPreviewPlayer(QWidget* Parent = nullptr);

    // Plays the media the movie carries, fetched with Media's session (the movie's URL alone
    // when Media has none) through Proxy; an empty movie stops and forgets it. Raises when the
    // player itself cannot work here.
    void SetMovie(const QString& Movie, TMedia Media = {}, const TProxySettings& Proxy = {});
    QString Movie() const { return CurrentMovie; }
    // Whether the media's bytes are still on their way.
    bool Fetching() const { return !Fetch.isNull(); }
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
    void Play(const QByteArray& Bytes, const QString& Why);
    void Forget();

    QAudioOutput* Audio = nullptr;
    QLabel* AudioPanel = nullptr;
    QLabel* NoPreview = nullptr;
    QStackedLayout* Pages = nullptr;
    QString CurrentMovie;
    QPointer<TPreviewFetch> Fetch;
    QBuffer* Bytes = nullptr;
    QString Name; // of the media, for the player's guess of its format
    QString Description;
    bool Failed = false;
};
