#pragma once

#include "support/virtual_desktop.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// The tray program itself.
inline const QString Program = QStringLiteral(CORVELA_BIN_DIR "/corvela");

// One run of corvela on a virtual desktop, given Arguments; its activity log comes on its
// standard error. Before runs it through another command (ip netns exec ...). Ended when
// destroyed.
class TCorvela {
public:
    explicit TCorvela(const TVirtualDesktop& Desktop, QStringList Before = {},
                      const QStringList& Arguments = {});
    ~TCorvela();
    TCorvela(const TCorvela&) = delete;
    TCorvela& operator=(const TCorvela&) = delete;

    // Takes in what the program has logged so far, so that its pipe never fills up.
    void Collect();
    // Waits until the activity log has a line starting with Text.
    bool Logged(const QString& Text, int Ms = 15000);
    // Waits for the end; the exit status, or -1 when it crashed or is still running.
    int Finished(int Ms = 10000);

    QProcess Process;
    QString Log;
};

// Settings for the runs: detection on the given device (opened only with capture rights; a
// refusal is just logged), no autostart entry, downloads into the desktop's folder "dl".
void WriteSettings(const TVirtualDesktop& Desktop, int AdapterIndex, int NotificationType = 0);

// The loopback device's place in the adapter list.
int LoopbackIndex();
