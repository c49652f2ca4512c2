/*
 * Starts the capture helper as a child process joined by three pipes. It reads the helper's pcap
 * stream from the child's standard output and its status lines from the child's standard error,
 * and later stops it. Start spawns the helper and waits for the stream's file header; on failure
 * it collects the exit status and messages into ErrorText. Stop closes the helper's input, waits
 * for it to end and keeps its last counts. Both paths share Wait, ReadMessages and
 * CloseDescriptors, which act on Child and the descriptor fields, where -1 marks "none".
 * ReadMessages may run repeatedly during a capture and keeps an unfinished line in Partial between
 * calls.
 */
#include "capture/capture_helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
// The first bounds the wait for the stream's header in Start; the second bounds the wait for the
// helper to exit before it is killed.
constexpr int HeaderTimeoutMs = 10000, StopTimeoutMs = 5000;
// The most a user's pipe may hold by default (fs.pipe-max-size).
constexpr int PipeBytes = 1024 * 1024;
// The helper's exit status when the device refused it for want of the right.
constexpr int HelperNoRight = 3;
// What is kept of the helper's other messages.
constexpr qsizetype MaxMessages = 20;

// Falls back to the numeric user id when the password database has no entry for it.
QString UserName() {
    const passwd* Entry = getpwuid(getuid());
    return Entry ? QString::fromLocal8Bit(Entry->pw_name) : QString::number(getuid());
}
} // namespace

QString NoHelperText(const QString& HelperPath) {
    return QStringLiteral(
               "Capturing needs the right to read raw network traffic (CAP_NET_RAW), which this "
               "program does not have, and the capture helper %1 that holds it is not installed. "
               "Install Corvela's package and join the group \"corvela\", or run as root.")
        .arg(HelperPath);
}

QString NotInGroupText() {
    const QString User = UserName();
    // Every %1 in the text is replaced by the user's name, so the command can be copied as it
    // stands.
    return QStringLiteral(
               "Capturing needs the right to read raw network traffic (CAP_NET_RAW), which only "
               "root and the members of the group \"corvela\" have here, and %1 is not a member. "
               "An administrator adds %1 with \"sudo adduser %1 corvela\"; the membership counts "
               "from %1's next login.")
        .arg(User);
}

QString HelperWithoutRightText(const QString& HelperPath) {
    return QStringLiteral(
               "The capture helper %1 does not hold the right to read raw network traffic "
               "(CAP_NET_RAW). An administrator gives it back by reinstalling Corvela's package, "
               "or with \"sudo setcap cap_net_raw=ep %1\".")
        .arg(HelperPath);
}

QString TCaptureHelper::DefaultPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("corvela-capture"));
}

TCaptureHelper::~TCaptureHelper() {
    Stop();
}

bool TCaptureHelper::Start(const QString& Path, const QString& Device, int SnapLen,
                           bool Promiscuous, int BufferBytes, const QStringList& Filters) {
    HelperPath = Path;
    int In[2], Out[2], Err[2];
    // Close-on-exec keeps every pipe end out of the helper except the three dup2 copies, which do
    // not carry the flag. This is why the helper sees end of file on its input once this process
    // closes In[1].
    if (pipe2(In, O_CLOEXEC) != 0)
        return ErrorText = QString::fromLocal8Bit(strerror(errno)), false;
    // Each failure closes the pipes already made before returning.
    if (pipe2(Out, O_CLOEXEC) != 0) {
        close(In[0]), close(In[1]);
        return ErrorText = QString::fromLocal8Bit(strerror(errno)), false;
    }
    if (pipe2(Err, O_CLOEXEC) != 0) {
        close(In[0]), close(In[1]), close(Out[0]), close(Out[1]);
        return ErrorText = QString::fromLocal8Bit(strerror(errno)), false;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Err[1], STDERR_FILENO);
    // The helper's arguments, in order: device, snapshot length, 1 or 0 for promiscuous mode, and
    // buffer bytes, followed by one argument per filter. Arguments points into these arrays, so
    // they must outlive posix_spawn.
    const QByteArray Program = Path.toLocal8Bit(), Name = Device.toLocal8Bit(),
                     Snap = QByteArray::number(SnapLen), Promisc = Promiscuous ? "1" : "0",
                     Buffer = QByteArray::number(BufferBytes);
    QList<QByteArray> Expressions;
    for (const QString& Filter : Filters)
        Expressions.append(Filter.toLocal8Bit());
    std::vector<char*> Arguments = {
        const_cast<char*>(Program.constData()), const_cast<char*>(Name.constData()),
        const_cast<char*>(Snap.constData()), const_cast<char*>(Promisc.constData()),
        const_cast<char*>(Buffer.constData())};
    for (QByteArray& Expression : Expressions)
        Arguments.push_back(Expression.data());
    // The argument vector must end with a null pointer.
    Arguments.push_back(nullptr);
    // A group of its own: a Ctrl+C meant for the program must not end the helper before it has
    // said its counts; it ends when the program closes its input, or with the program.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETPGROUP);
    // A process group of 0 makes the child the leader of a new group named by its own process id.
    posix_spawnattr_setpgroup(&Attributes, 0);
    const int Spawned =
        posix_spawn(&Child, Program.constData(), &Actions, &Attributes, Arguments.data(), environ);
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
    // The child's ends are closed here whether or not the spawn worked; this process keeps the
    // write end of the input and the read ends of the output and messages.
    close(In[0]), close(Out[1]), close(Err[1]);
    Input = In[1], Output = Out[0], Messages = Err[0];
    // posix_spawn returns the error number instead of setting errno. ENOENT is read as a helper
    // that is not installed, and EACCES or EPERM as a user who may not run it.
    if (Spawned != 0) {
        Child = -1;
        CloseDescriptors();
        NoRight = Spawned == ENOENT || Spawned == EACCES || Spawned == EPERM;
        if (Spawned == ENOENT)
            ErrorText = NoHelperText(Path);
        else if (NoRight)
            ErrorText = NotInGroupText();
        else
            ErrorText = QStringLiteral("Cannot start the capture helper %1 (%2)")
                            .arg(Path, QString::fromLocal8Bit(strerror(Spawned)));
        return false;
    }
    // Non-blocking, so the drain loop in Wait stops at an empty pipe instead of hanging.
    fcntl(Output, F_SETFL, fcntl(Output, F_GETFL) | O_NONBLOCK);
    // Room for bursts while the capture thread hands a batch over: a full pipe stops the helper,
    // and then the kernel drops frames.
    fcntl(Output, F_SETPIPE_SZ, PipeBytes);
    FrameStream = std::make_unique<TFrameStream>(Output);
    if (FrameStream->ReadFileHeader(HeaderTimeoutMs)) {
        // Said before the stream began: which filter took, when not the first.
        ReadMessages(false);
        return true;
    }
    // The stream's error is saved before anything is reset. Closing the input asks the helper to
    // end, so Wait rarely has to kill it, and its messages are read only after it has exited,
    // including a last line with no end.
    const QString StreamError = FrameStream->Error();
    close(Input), Input = -1;
    const int Status = Wait();
    const QString Said = ReadMessages(true);
    // Exit status 3 means the helper lacks its right. Otherwise the helper's own words are used,
    // or the stream's error when the helper said nothing.
    NoRight = Status == HelperNoRight;
    if (NoRight)
        ErrorText = HelperWithoutRightText(Path);
    else
        ErrorText = Said.isEmpty() ? StreamError : Said;
    // The stream is dropped before the descriptor it reads from is closed.
    FrameStream.reset();
    CloseDescriptors();
    return false;
}

void TCaptureHelper::Stop() {
    if (Child < 0)
        return;
    // The order matters: closing the input first lets the helper end and write its closing counts,
    // which the final read then picks up.
    if (Input >= 0)
        close(Input), Input = -1;
    Wait();
    ReadMessages(true);
    FrameStream.reset();
    CloseDescriptors();
}

// Waits for the helper to end, bounded: one that does not end when its input closes is killed.
int TCaptureHelper::Wait() {
    if (Child < 0)
        return -1;
    QElapsedTimer Clock;
    Clock.start();
    int Status = 0;
    pid_t Ended = 0;
    char Discarded[65536];
    // Polls every 2 ms, so for at most about 2500 rounds within the 5 seconds.
    while ((Ended = waitpid(Child, &Status, WNOHANG)) == 0 && Clock.elapsed() < StopTimeoutMs) {
        // What it still writes is no longer read: drained, so that a full pipe cannot keep it
        // from seeing its input close.
        while (Output >= 0 && read(Output, Discarded, sizeof Discarded) > 0) {
        }
        usleep(2000);
    }
    if (Ended == 0) {
        // After SIGKILL a blocking waitpid reaps the child, so no zombie is left behind.
        kill(Child, SIGKILL);
        Ended = waitpid(Child, &Status, 0);
    }
    Child = -1;
    // Only a normal exit gives a status. A killed helper, or a failed waitpid, gives -1, so it
    // never matches HelperNoRight.
    return Ended > 0 && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

QString TCaptureHelper::ReadMessages(bool Final) {
    // Once the descriptors are closed, this returns what was gathered so far without reading.
    if (Messages < 0)
        return Said.join(u' ');
    fcntl(Messages, F_SETFL, fcntl(Messages, F_GETFL) | O_NONBLOCK);
    // The unfinished line kept from the previous call is put back in front of the new text.
    QByteArray Text = std::exchange(Partial, {});
    char Chunk[4096];
    ssize_t Got;
    // Reading stops once 64 KiB is held, leaving the rest in the pipe for the next call.
    while ((Got = read(Messages, Chunk, sizeof Chunk)) > 0 && Text.size() < 65536)
        Text.append(Chunk, Got);
    if (!Final) { // a line still being written waits for its end
        // For example, "counts 1 2 3\nfil" keeps "fil" in Partial. With no newline at all,
        // lastIndexOf gives -1, so the whole text waits and nothing is parsed.
        const qsizetype LineEnd = Text.lastIndexOf('\n');
        Partial = Text.mid(LineEnd + 1);
        Text.truncate(LineEnd + 1);
    }
    const QString Prefix = QStringLiteral("corvela-capture: ");
    for (const QString& Line : QString::fromLocal8Bit(Text).split(u'\n', Qt::SkipEmptyParts)) {
        const QString Message = Line.startsWith(Prefix) ? Line.mid(Prefix.size()) : Line;
        const QStringList Words = Message.split(u' ');
        // A counts line has exactly three numbers, received, dropped and dropped by the interface;
        // a word that is not a number becomes 0.
        if (Words.size() == 4 && Words[0] == QStringLiteral("counts")) {
            LastCounts =
                TFrameCounts{Words[1].toLongLong(), Words[2].toLongLong(), Words[3].toLongLong()};
        } else if (Words.size() >= 2 && Words[0] == QStringLiteral("filter")) {
            InstalledFilter = Words[1].toInt();
            FilterRefused = Message.section(u' ', 2);
        } else if (Said.size() < MaxMessages) {
            Said.append(Message);
        }
    }
    return Said.join(u' ');
}

void TCaptureHelper::CloseDescriptors() {
    // Each descriptor is closed once and marked -1, so a second call does nothing.
    for (int* Descriptor : {&Input, &Output, &Messages})
        if (*Descriptor >= 0)
            close(*Descriptor), *Descriptor = -1;
}
