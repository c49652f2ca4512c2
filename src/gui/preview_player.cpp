/*
 * Previews a media by fetching its bytes with TPreviewFetch, holding them in a QBuffer and handing
 * that buffer to a QMediaPlayer. A stacked layout switches between the video picture, a text panel
 * for sound-only media and a "No preview" label. SetMovie starts each preview after Forget has
 * dropped the previous fetch and buffer. The fetch's OnDone callback leads to Play, and the
 * player's status, video, position and error signals all lead to ShowState, which picks the page
 * from the Failed flag and the player's status. An audio output exists only where a sound device
 * is found, and a click toggles its mute.
 */
#include "gui/preview_player.h"

#include "app/popup_texts.h"
#include "downloads/preview_fetch.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QStackedLayout>
#include <QUrl>
#include <QVideoWidget>
#include <stdexcept>

namespace {
// Qt's default media backend crashes as soon as a player is made when its plug-ins are missing;
// the ffmpeg one decodes the usual formats by itself. Chosen before the first player exists.
void ChooseMediaBackend() {
    // The static's initializer runs once per process. A QT_MEDIA_BACKEND that is already set is
    // left alone, and ffmpeg is chosen only when its plug-in file exists under Qt's plug-in path.
    static const bool Chosen = [] {
        const QString Ffmpeg = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                               QStringLiteral("/multimedia/libffmpegmediaplugin.so");
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND") && QFile::exists(Ffmpeg))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        return true;
    }();
    Q_UNUSED(Chosen);
}

QString Minutes(qint64 Ms) {
    // Example: 125000 ms gives 125000/60000 = 2 minutes and 125000/1000 % 60 = 5 seconds, padded
    // to two digits: "2:05". Minutes do not wrap, so one hour shows as "60:00".
    return QStringLiteral("%1:%2").arg(Ms / 60000).arg(Ms / 1000 % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

TPreviewPlayer::TPreviewPlayer(QWidget* Parent) : QWidget(Parent) {
    ChooseMediaBackend();
    setObjectName(QStringLiteral("ShockwaveFlash1"));
    setAccessibleName(QStringLiteral("Preview"));
    setCursor(Qt::PointingHandCursor);
    Player = new QMediaPlayer(this);
    // A machine without a sound device gets no audio output: the backend cannot bear one there.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        Audio = new QAudioOutput(this);
        // Every preview starts muted; mousePressEvent and the tooltip work from this state.
        Audio->setMuted(true);
        Player->setAudioOutput(Audio);
    }
    Video = new QVideoWidget(this);
    // Clicks pass through the picture to this widget, so a click on the video still reaches
    // mousePressEvent.
    Video->setAttribute(Qt::WA_TransparentForMouseEvents);
    Player->setVideoOutput(Video);
    AudioPanel = new QLabel(this);
    AudioPanel->setAlignment(Qt::AlignCenter);
    AudioPanel->setWordWrap(true);
    NoPreview = new QLabel(QStringLiteral("No preview"), this);
    NoPreview->setAlignment(Qt::AlignCenter);
    // Without autoFillBackground the palette's dark Window colour would not be painted behind the
    // labels.
    for (QLabel* Panel : {AudioPanel, NoPreview}) {
        Panel->setAutoFillBackground(true);
        QPalette Dark = Panel->palette();
        Dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        Dark.setColor(QPalette::WindowText, Qt::white);
        Panel->setPalette(Dark);
    }
    // Video is the first page, so it shows until ShowState picks another one.
    Pages = new QStackedLayout(this);
    Pages->setContentsMargins(0, 0, 0, 0);
    Pages->addWidget(Video);
    Pages->addWidget(AudioPanel);
    Pages->addWidget(NoPreview);
    connect(Player, &QMediaPlayer::mediaStatusChanged, this, &TPreviewPlayer::ShowState);
    connect(Player, &QMediaPlayer::hasVideoChanged, this, &TPreviewPlayer::ShowState);
    connect(Player, &QMediaPlayer::positionChanged, this, &TPreviewPlayer::ShowState);
    connect(Player, &QMediaPlayer::errorOccurred, this, [this] {
        Failed = true;
        ShowState();
    });
    ShowSoundHint();
}

void TPreviewPlayer::SetMovie(const QString& Movie, TMedia Media, const TProxySettings& Proxy) {
    // Failed is reset here, so a failure of the previous movie never carries over to the next one.
    CurrentMovie = Movie;
    Failed = false;
    Forget();
    // An empty movie ends here with the player's source cleared and no fetch running.
    if (Movie.isEmpty()) {
        ShowState();
        return;
    }
    // This check is made only for a non-empty movie; when it throws, CurrentMovie is already set
    // but nothing is fetched.
    if (!Player->isAvailable())
        throw std::runtime_error("no media backend");
    if (Media.Url.isEmpty())
        Media.Url = VideoPathOf(Movie);
    // Name becomes the URL's last path segment, for example "clip.mp4" for a URL ending in
    // "/media/clip.mp4"; Play hands it to the player with the buffer.
    Name = QUrl(Media.Url).fileName();
    if (Media.Stream)
        Name = QStringLiteral("segment"); // its container is for the player to find
    Fetch = new TPreviewFetch(std::move(Media), Proxy, this);
    // Forget clears OnDone before the fetch goes, so the result of an abandoned fetch never
    // reaches Play.
    Fetch->OnDone = [this](const QByteArray& Got, const QString& Why) { Play(Got, Why); };
    Fetch->Start();
    ShowState();
}

// The bytes are all in memory: opening them takes the player no wait on the network.
void TPreviewPlayer::Play(const QByteArray& Got, const QString& Why) {
    // Play is reached through this fetch's own OnDone callback, so the fetch is scheduled for
    // deletion instead of being deleted on the spot.
    Fetch->deleteLater();
    Fetch = nullptr;
    // Empty bytes mean failure, and Why becomes the tooltip of "No preview".
    if (Got.isEmpty()) {
        Failed = true;
        NoPreview->setToolTip(Why);
        ShowState();
        return;
    }
    // The buffer is parented to this widget and kept in Bytes, so Forget can release it when the
    // next movie comes. The QUrl(Name) gives the player only a name to guess the format from, not
    // a place to read.
    Bytes = new QBuffer(this);
    Bytes->setData(Got);
    Bytes->open(QIODevice::ReadOnly);
    Player->setSourceDevice(Bytes, QUrl(Name));
    Player->play();
    ShowState();
}

// The running fetch ends, the player lets go of the bytes it played.
void TPreviewPlayer::Forget() {
    if (Fetch) {
        Fetch->OnDone = {};
        Fetch->deleteLater();
    }
    Fetch = nullptr;
    // The source is cleared before the buffer is scheduled for deletion, so the player lets go of
    // the device first.
    Player->setSource(QUrl());
    if (Bytes)
        Bytes->deleteLater();
    Bytes = nullptr;
}

void TPreviewPlayer::Stop() {
    Player->stop();
}

void TPreviewPlayer::SetDescription(const QString& Text) {
    Description = Text;
    ShowState();
}

bool TPreviewPlayer::Muted() const {
    // With no audio output at all, the preview counts as muted.
    return !Audio || Audio->isMuted();
}

QString TPreviewPlayer::Showing() const {
    if (Pages->currentWidget() == Video)
        return QStringLiteral("video");
    return Pages->currentWidget() == AudioPanel ? QStringLiteral("audio") : QStringLiteral("none");
}

// A sound has no picture: its description and how far it has played stand in its place.
void TPreviewPlayer::ShowState() {
    const QMediaPlayer::MediaStatus Status = Player->mediaStatus();
    // Buffering and end-of-media also count as loaded, so a sound's panel stays up while it
    // buffers and after it ends.
    const bool Loaded =
        Status == QMediaPlayer::LoadedMedia || Status == QMediaPlayer::BufferedMedia ||
        Status == QMediaPlayer::BufferingMedia || Status == QMediaPlayer::EndOfMedia;
    // A failure outranks every status, and InvalidMedia shows "No preview" even when no error was
    // signalled.
    if (Failed || Status == QMediaPlayer::InvalidMedia) {
        Pages->setCurrentWidget(NoPreview);
    } else if (Loaded && !Player->hasVideo() && Player->hasAudio()) {
        // The description comes first, then a line such as "♪ playing 0:42"; each positionChanged
        // signal rewrites it.
        AudioPanel->setText(QStringLiteral("%1\n\u266A %2 %3")
                                .arg(Description,
                                     Player->playbackState() == QMediaPlayer::PlayingState
                                         ? QStringLiteral("playing")
                                         : QStringLiteral("stopped"),
                                     Minutes(Player->position())));
        Pages->setCurrentWidget(AudioPanel);
    } else {
        // Any other case, including loading and no media, shows the video page.
        Pages->setCurrentWidget(Video);
    }
}

void TPreviewPlayer::mousePressEvent(QMouseEvent* Event) {
    // Without an audio output the click only refreshes the tooltip; the base handler still gets
    // the event.
    if (Audio)
        Audio->setMuted(!Audio->isMuted());
    ShowSoundHint();
    QWidget::mousePressEvent(Event);
}

void TPreviewPlayer::ShowSoundHint() {
    setToolTip(!Audio             ? QStringLiteral("No sound device")
               : Audio->isMuted() ? QStringLiteral("Sound off: click to turn it on")
                                  : QStringLiteral("Sound on: click to turn it off"));
}
