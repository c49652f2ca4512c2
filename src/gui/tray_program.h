#pragma once

#include "app/application.h"
#include "gui/widget_ui.h"

#include <QObject>
#include <memory>

class TAlertMsgF;
class TUpdateCheck;
class TFSettings;
class TFrmMain;

// The tray program: the application object and its three windows, created hidden in order (the
// download manager, the settings, the popup), the first activation, and the ways out.
class TTrayProgram final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTrayProgram)

public:
    explicit TTrayProgram(TApplicationPlaces Places = {}, QObject* Parent = nullptr);
    ~TTrayProgram() override;

    // The first activation, once, as soon as the event loop runs. Without a tray the download
    // manager comes up at once and stays on the taskbar.
    void Start();
    // A later start of the program asked this one to come forward.
    void BringForward();

    TWidgetUI UI;
    std::unique_ptr<TApplication> App;
    std::unique_ptr<TFrmMain> FrmMain;
    std::unique_ptr<TFSettings> FSettings;
    std::unique_ptr<TAlertMsgF> AlertMsgF;
    std::unique_ptr<TUpdateCheck> Updates;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FirstActivation();
};
