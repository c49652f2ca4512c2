#pragma once

#include "gui/tray_program.h"
#include "support/temp_places.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class QAction;

// Answers every message box as soon as it is up, keeping its text.
class TMessageBoxes {
public:
    TMessageBoxes();
    QStringList Texts;
    bool AnswerOk = true; // the button a question with OK and Cancel gets

private:
    QTimer Poll;
};

// Records what the desktop is asked to open instead of opening it.
class TOpened : public QObject {
    Q_OBJECT

public:
    TOpened();
    ~TOpened() override;
    QStringList Urls;

public slots:
    void Open(const QUrl& Url);
};

// The tray program with its windows on the offscreen platform, everything in a temporary place,
// this machine at 198.51.100.2 and detection reading the recorded capture.
class TTrayProgramRig {
public:
    TTrayProgramRig();
    virtual ~TTrayProgramRig();

    // A menu item of the windows or of the tray menu, by its name.
    QAction* Item(const char* Name) const;
    void Trigger(const char* Name) const;
    QStringList Log() const;
    // A completed record whose file exists, as a finished download leaves it.
    void AddCompleted(const QString& Name);
    // A media as the detection hands it over.
    static TMedia Media(const QString& Name, const QString& Url);

    TTempPlaces Temp;
    TMessageBoxes Boxes;
    TTrayProgram Program;

private:
    int Records = 0;
};
