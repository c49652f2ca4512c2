#pragma once

#include "capture/frame_counts.h"
#include "capture/frame_stream.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <sys/types.h>

// The privileged capture helper (corvela-capture) seen from the program: started on one device
// with the capture settings and the filter, it alone holds the right to capture and sends what it
// captures as a pcap stream on a pipe. The program itself then needs no right at all.
class TCaptureHelper {
public:
    TCaptureHelper() = default;
    ~TCaptureHelper();
    TCaptureHelper(const TCaptureHelper&) = delete;
    TCaptureHelper& operator=(const TCaptureHelper&) = delete;

    // Where the helper is installed: beside the running program.
    static QString DefaultPath();

    // Starts the helper and waits for its stream's file header. False with Error set (in plain
    // words when a right is missing) when it cannot run or cannot open the device. The helper
    // installs the first of Filters that compiles on the device.
    bool Start(const QString& Path, const QString& Device, int SnapLen, bool Promiscuous,
               int BufferBytes, const QStringList& Filters);
    // Which of the filters the helper installed, and why the ones before it did not compile.
    int FilterIndex() const { return InstalledFilter; }
    const QString& FilterRefusal() const { return FilterRefused; }
    // Closes the helper's input, which ends it, and waits for it; reads its counts.
    void Stop();

    TFrameStream* Stream() const { return FrameStream.get(); }
    const QString& Error() const { return ErrorText; }
    // Whether Start failed for want of the right to capture (Error then says how to get it).
    bool RightMissing() const { return NoRight; }

    // The device's frame counts the helper gave last: every second while it runs, and when it
    // ended.
    std::optional<TFrameCounts> Counts() const { return LastCounts; }
    // Reads what the helper said since the last call (its counts among it); for the thread that
    // reads the stream while the helper runs.
    void ReadCounts() { ReadMessages(false); }

private:
    int Wait(); // exit status, or -1
    // Reads what the helper wrote on its standard error: the counts and the filter it installed
    // are kept, the rest is returned (everything it said so far). Final: the helper has ended, a
    // last line without its end counts too.
    QString ReadMessages(bool Final);
    void CloseDescriptors();

    QString HelperPath;
    pid_t Child = -1;
    int Input = -1, Output = -1, Messages = -1;
    std::unique_ptr<TFrameStream> FrameStream;
    std::optional<TFrameCounts> LastCounts;
    QString ErrorText;
    QString FilterRefused;
    QStringList Said;
    QByteArray Partial;
    int InstalledFilter = 0;
    bool NoRight = false;
};

// The plain-words texts for a capture that lacks its right.
QString NoHelperText(const QString& HelperPath);
QString NotInGroupText();
QString HelperWithoutRightText(const QString& HelperPath);
