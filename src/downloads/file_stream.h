#pragma once

#include <QFile>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

// The output file of a download, written at absolute 64-bit offsets.
class TFileStream final {
public:
    enum TMode {
        fmCreate,   // created, or truncated when it exists
        fmOpenWrite // an existing file, kept as it is
    };

    // Raises EFCreateError / EFOpenError when the file cannot be opened.
    TFileStream(const QString& FileName, TMode Mode);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Writes the whole block at Offset; raises EWriteError on a short write.
    void WriteAt(qint64 Offset, const char* Data, qint64 Length);
    // Cuts or extends the file to Size bytes; raises EWriteError.
    void Resize(qint64 Size);
    // Returns once every byte written so far is on the disk; raises EWriteError.
    void Sync();
    // Asks the system to start writing what was written so far, from a thread of the stream's
    // own (the request may block while the disk is busy), so that the Sync that follows (a
    // checkpoint, the completion) waits for little. Best effort, never raises.
    void StartWriteBack();
    qint64 Size() const { return File.size(); }

    QString FileName() const { return File.fileName(); }

private:
    void WriteBackLoop();

    QFile File;
    std::mutex WriteBackLock;
    std::condition_variable WriteBackWake;
    bool WriteBackWanted = false;
    bool Closing = false;
    std::thread WriteBack; // started at the first request; joined before the file closes
};
