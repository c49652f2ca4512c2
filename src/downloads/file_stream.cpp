/*
 * Writes a download's output file through the descriptor QFile opens, at absolute offsets, and
 * makes the writes durable in two stages. On Linux, StartWriteBack wakes one helper thread that
 * asks the kernel to begin flushing, so that a later Sync (fdatasync outside Windows, QFile::flush
 * on Windows) finds little left to wait for. The helper thread and its callers share
 * WriteBackWanted and Closing under WriteBackLock. The destructor sets Closing and joins the
 * thread before QFile closes the descriptor the thread uses.
 */
#include "downloads/file_stream.h"

#include "downloads/download_errors.h"

#include <cerrno>
#include <cstring>
#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <fcntl.h>
#endif

TFileStream::TFileStream(const QString& FileName, TMode Mode) : File(FileName) {
    // Unbuffered sends every write straight to the descriptor, which pwrite and fdatasync rely on,
    // since neither sees a QFile buffer; ExistingOnly makes fmOpenWrite fail on a missing file
    // instead of creating it.
    const QIODevice::OpenMode Flags =
        Mode == fmCreate ? QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered
                         : QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered;
    if (File.open(Flags))
        return;
    const std::string Text = "Cannot " + std::string(Mode == fmCreate ? "create" : "open") +
                             " file \"" + FileName.toStdString() + "\". " +
                             File.errorString().toStdString();
    if (Mode == fmCreate)
        throw EFCreateError(Text);
    throw EFOpenError(Text);
}

void TFileStream::WriteAt(qint64 Offset, const char* Data, qint64 Length) {
#ifndef _WIN32
    while (Length > 0) {
        // pwrite leaves the file position alone and may write less than asked, so the loop
        // advances by what was written: for 1 MiB asked and 600 KiB written, the next call writes
        // 424 KiB at Offset plus 600 KiB. A zero return would loop forever, so it is reported as a
        // full disk.
        const ssize_t Written = pwrite(File.handle(), Data, size_t(Length), off_t(Offset));
        if (Written <= 0)
            throw EWriteError("Unable to write to \"" + File.fileName().toStdString() +
                              "\": " + std::strerror(Written < 0 ? errno : ENOSPC));
        Data += Written;
        Offset += Written;
        Length -= Written;
    }
#else
    if (!File.seek(Offset) || File.write(Data, Length) != Length)
        throw EWriteError("Unable to write to \"" + File.fileName().toStdString() + "\". " +
                          File.errorString().toStdString());
#endif
}

void TFileStream::Resize(qint64 Size) {
    if (!File.resize(Size))
        throw EWriteError("Unable to set the size of \"" + File.fileName().toStdString() +
                          "\": " + File.errorString().toStdString());
}

TFileStream::~TFileStream() {
    if (!WriteBack.joinable())
        return;
    {
        // Closing is set under the lock so the thread cannot miss it between testing its condition
        // and starting to wait.
        const std::lock_guard<std::mutex> Hold(WriteBackLock);
        Closing = true;
    }
    WriteBackWake.notify_one();
    WriteBack.join();
}

void TFileStream::StartWriteBack() {
#ifdef __linux__
    {
        const std::lock_guard<std::mutex> Hold(WriteBackLock);
        WriteBackWanted = true;
    }
    if (!WriteBack.joinable())
        WriteBack = std::thread(&TFileStream::WriteBackLoop, this);
    WriteBackWake.notify_one();
#endif
}

// Requests that come while one is carried out are served by one more pass.
void TFileStream::WriteBackLoop() {
#ifdef __linux__
    const int Descriptor = File.handle();
    std::unique_lock<std::mutex> Hold(WriteBackLock);
    for (;;) {
        WriteBackWake.wait(Hold, [this] { return WriteBackWanted || Closing; });
        if (Closing)
            return;
        WriteBackWanted = false;
        // The lock is dropped for the call so that StartWriteBack and the destructor never wait on
        // a busy disk.
        Hold.unlock();
        // Offset 0 and length 0 cover the whole file; SYNC_FILE_RANGE_WRITE starts writing dirty
        // pages without waiting for them to finish.
        sync_file_range(Descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
        Hold.lock();
    }
#endif
}

void TFileStream::Sync() {
#ifndef _WIN32
    const bool Synced = fdatasync(File.handle()) == 0;
    const std::string Why = Synced ? std::string() : std::strerror(errno);
#else
    const bool Synced = File.flush();
    const std::string Why = File.errorString().toStdString();
#endif
    if (!Synced)
        throw EWriteError("Unable to write \"" + File.fileName().toStdString() +
                          "\" to the disk: " + Why);
}
