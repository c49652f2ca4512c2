#pragma once

#include "detection/media.h"

#include <QWidget>

class QLabel;
class TApplication;

// The popup that tells of a detected media and offers to download it. One for the whole run: a
// new media replaces the one shown.
class TAlertMsgF final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertMsgF)

public:
    explicit TAlertMsgF(TApplication& App, QWidget* Parent = nullptr);

    void ShowMedia(const TMedia& NewMedia);
    void DisplayUp();
    void DisplayDown();
    void BtnDownloadClick();

    TMedia Media;
    bool Shown = false;
    QLabel* LbFileName = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    TApplication& App;
};
