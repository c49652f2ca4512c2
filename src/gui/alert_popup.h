#pragma once

#include "detection/media.h"

#include <QWidget>

class QLabel;
class QToolButton;
class TApplication;
class TBalloonHint;
class TPreviewPlayer;

// The popup that tells of a detected media: it slides in from the right edge of the primary
// screen, three quarters of the way down, previews the media and offers "Download now". One for
// the whole run: a new media replaces the one shown.
class TAlertMsgF final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertMsgF)

public:
    explicit TAlertMsgF(TApplication& App, QWidget* Parent = nullptr);

    void ShowMedia(const TMedia& NewMedia);
    // Slide in, then start the preview.
    void DisplayUp();
    // Stop the preview, slide out, hide.
    void DisplayDown();
    void FlashPreview(bool Start);

    void BtnInfoClick();
    void BtnDownloadClick();
    void BtnCloseClick();

    static constexpr int SlideStep = 5;
    TMedia Media;
    bool Shown = false;
    int FullWidth = 0;

    QWidget* PanelTop = nullptr;
    QToolButton* BtnInfo = nullptr;
    QToolButton* BtnClose = nullptr;
    QWidget* PanelDown = nullptr;
    TPreviewPlayer* ShockwaveFlash1 = nullptr;
    QToolButton* BtnDownload = nullptr;
    TBalloonHint* JvBalloonHint1 = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void FormCreate();
    void BuildPanelTop();
    void BuildPanelDown();
    // One pixel wide at the right edge of the primary screen, three quarters of the way down.
    void PlaceWaiting();
    void Log(const char* Operation);

    TApplication& App;
    quint64 Slide = 0; // the slide running: a newer one makes an older one give way
};
