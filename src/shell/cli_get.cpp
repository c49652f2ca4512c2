/*
 * Implements the get subcommand. It checks the options and then either hands a stream URL to
 * RunGetStream or runs a multipart HTTP download into the file that ChooseTarget picks, resuming
 * from FILE.Status when that state file belongs to the same URL. The engine reports back through
 * callbacks: OnShowStats redraws the progress line, and OnRequestDone chooses the exit status,
 * removes what a failed fresh download left behind, and ends the Qt event loop that RunGet enters
 * last. Ctrl+C pauses the engine through TInterruptSignal, and a second Ctrl+C leaves at once.
 * Each class of failure has its own exit code.
 */
#include "shell/cli_get.h"

#include "common/durable_file.h"
#include "downloads/download_errors.h"
#include "downloads/download_state_file.h"
#include "downloads/multipart_downloader.h"
#include "downloads/own_connections.h"
#include "downloads/proxy_choice.h"
#include "downloads/rate_limit.h"
#include "platform/interrupt_signal.h"
#include "platform/user_folders.h"
#include "shell/cli_get_stream.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QUrl>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {
// The exit codes: one per class of failure a script tells apart.
enum TExitCode {
    exComplete = 0,
    exOther = 1,
    exUsage = 2, // nothing was created
    exNameResolution = 3,
    exConnection = 4,
    exTls = 5,
    exHttpRefusal = 6,
    exWrite = 7,
    exResourceChanged = 8,
    // 130 is the shell's usual status for a process ended by SIGINT (128 + 2); it covers both a
    // pause and a stop before the download began.
    exPaused = 130,
};

// Appended to the help text; it must list the same numbers as TExitCode.
const char* const ExitCodeHelp =
    "Exit status: 0 the file is complete; 1 another failure; 2 a usage error (nothing is "
    "created); 3 the host's name could not be resolved; 4 the connection failed (refused, "
    "reset, timed out); 5 TLS (the certificate or the secure connection); 6 the server refused "
    "(an HTTP error status); 7 the file could not be written (a full disk, no right); 8 the "
    "resource kept changing; 130 paused (Ctrl+C).";

void Err(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

// "500", "200K", "1.5M": bytes per second; 0 for what is not such a rate.
qint64 ParseRate(QString Text) {
    // Trimming and upper-casing let " 200k " read the same as "200K".
    Text = Text.trimmed().toUpper();
    qint64 Unit = 1;
    if (Text.endsWith(u'K') || Text.endsWith(u'M') || Text.endsWith(u'G')) {
        // Shifts of 10, 20 and 30 give 1024, 1048576 and 1073741824, so "1.5M" gives 1.5 × 1048576
        // = 1572864.
        Unit = qint64(1) << (Text.endsWith(u'K') ? 10 : Text.endsWith(u'M') ? 20 : 30);
        Text.chop(1);
    }
    bool Ok = false;
    const double Number = Text.toDouble(&Ok);
    // Text that is not a number, zero, negative values and anything from 1e12 up give 0, which the
    // caller rejects. The product is cut toward zero, so "0.0001" gives 0 as well.
    return Ok && Number > 0 && Number < 1e12 ? qint64(Number * double(Unit)) : 0;
}

int Usage(const QString& Text) {
    Err(QStringLiteral("corvela-cli get: ") + Text + QStringLiteral(" (see --help)"));
    return exUsage;
}

// The proxy option, http://HOST:PORT or socks5://HOST:PORT, as the settings hold a proxy;
// nothing when the text is neither.
std::optional<TProxySettings> ParseProxy(const QString& Text) {
    const QUrl Proxy(Text);
    if (!Proxy.isValid() || Proxy.host().isEmpty() || Proxy.port() <= 0)
        return std::nullopt;
    TProxySettings Settings;
    if (Proxy.scheme() == QLatin1String("http"))
        Settings.ProxyType = PROXY_HTTP;
    else if (Proxy.scheme() == QLatin1String("socks5"))
        Settings.ProxyType = PROXY_SOCKS;
    else
        return std::nullopt;
    Settings.ProxyHost = Proxy.host();
    // The port is kept as text, the form TProxySettings holds it in.
    Settings.ProxyPort = QString::number(Proxy.port());
    return Settings;
}

QString Megabytes(qint64 Bytes) {
    // Divides by 1024 and then by 1000: 10240000 bytes print as "10.0 MB".
    return QString::asprintf("%0.1f MB", double(Bytes) / 1024 / 1000);
}

QString Clock(qint64 Ms) {
    // Negative values (an unknown time) and anything from 100 hours up print as dashes, so the
    // hours always take two digits. For example, 3723000 ms gives 01:02:03.
    if (Ms < 0 || Ms >= qint64(100) * 3600 * 1000)
        return QStringLiteral("--:--:--");
    return QStringLiteral("%1:%2:%3")
        .arg(Ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(Ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(Ms / 1000 % 60, 2, 10, QLatin1Char('0'));
}

QString ProgressLine(const TMultipartHttpDownloader& Engine) {
    const QString Size =
        Engine.ContentLength > 0 ? Megabytes(Engine.ContentLength) : QStringLiteral("? MB");
    // Kilobits per second divided by 8 give kilobytes per second, which is the same as bytes per
    // millisecond. At 8000 kbit/s that is 1000 bytes per ms, so 5000000 bytes left give 5000 ms.
    const double BytesPerMs = Engine.Speed / 8; // kilobits per second
    // An unknown length or a zero speed gives -1, which Clock prints as dashes.
    const qint64 Left =
        Engine.ContentLength > 0 && BytesPerMs > 0
            ? qint64(double(Engine.ContentLength - Engine.TotalReceived) / BytesPerMs)
            : -1;
    return QStringLiteral("%1 of %2  %3 %  %4 KB/s  %5  %6 left")
        .arg(Megabytes(Engine.TotalReceived), Size)
        .arg(Engine.Percent, 5, 'f', 1)
        .arg(Engine.Speed / 8, 7, 'f', 0)
        .arg(Clock(qint64(Engine.Elapsed * 86400000.0)), Clock(Left));
}

QString Capitalised(QString Text) {
    // Empty text stays empty instead of indexing a missing first character.
    if (!Text.isEmpty())
        Text[0] = Text[0].toUpper();
    return Text;
}

// The failure in words, with the system's own reason; never a socket error number.
QString FailureText(const TMultipartHttpDownloader& Engine, int Code, const QString& Reason,
                    const QString& Url) {
    const QString Detail = Engine.FailureDetail();
    switch (Engine.Failure()) {
    case fkNameResolution:
        return QStringLiteral("Could not resolve host %1").arg(QUrl(Url).host());
    case fkConnection:
    case fkTls:
    case fkOther:
        // The detail is added in brackets only when it is non-empty and differs from the reason.
        return Detail.isEmpty() || Detail == Reason ? Capitalised(Reason)
                                                    : Capitalised(Reason) + " (" + Detail + ')';
    case fkHttpRefusal:
        // An HTTP refusal prints the status code and the reason text side by side.
        return QStringLiteral("%1 %2").arg(Code).arg(Reason);
    case fkWrite:
    case fkResourceChanged:
    case fkNone:
        break;
    }
    // Write failures, a changing resource and an unclassified end print the detail, or the bare
    // reason when there is no detail.
    return Detail.isEmpty() ? Reason : Detail;
}

int ExitCodeOf(TFailureKind Kind) {
    switch (Kind) {
    case fkNameResolution:
        return exNameResolution;
    case fkConnection:
        return exConnection;
    case fkTls:
        return exTls;
    case fkHttpRefusal:
        return exHttpRefusal;
    case fkWrite:
        return exWrite;
    case fkResourceChanged:
        return exResourceChanged;
    case fkNone:
    case fkOther:
        break;
    }
    // Both fkOther and fkNone end as exit status 1.
    return exOther;
}

QString StateFileOf(const QString& File) {
    // The state file sits beside the data: "clip.mp4" keeps its progress in "clip.mp4.Status".
    return File + QStringLiteral(".Status");
}

bool SameUrl(const QString& A, const QString& B) {
    return QUrl(A).adjusted(QUrl::NormalizePathSegments) ==
           QUrl(B).adjusted(QUrl::NormalizePathSegments);
}

// Where the download goes. A file with a state file of this URL is resumed; a file that is
// simply there is kept, and the download takes the next free name, as the tray program does
// ("clip-2.mp4"), unless --overwrite.
struct TTarget {
    QString File;
    bool Resume = false;
    QString Refusal; // non-empty: the command cannot go on
};

// The candidates are the wanted name, then numbered names: "clip.mp4" gives "clip-2.mp4",
// "clip-3.mp4" and so on. "a.tar.gz" gives "a.tar-2.gz", and a name without a suffix gives
// "download-2". The loop ends only by returning.
TTarget ChooseTarget(const QString& Wanted, const QString& Url, bool Overwrite) {
    const QFileInfo Info(Wanted);
    for (int N = 1;; ++N) {
        const QString File =
            N == 1 ? Wanted
                   : Info.dir().filePath(Info.suffix().isEmpty()
                                             ? QStringLiteral("%1-%2").arg(Info.fileName()).arg(N)
                                             : QStringLiteral("%1-%2.%3")
                                                   .arg(Info.completeBaseName())
                                                   .arg(N)
                                                   .arg(Info.suffix()));
        const QString State = StateFileOf(File);
        // A state file counts only when its data file is there too. A state file on its own falls
        // through to the check below, and the name is taken for a fresh start.
        if (QFile::exists(State) && QFile::exists(File)) {
            // --overwrite acts on the wanted name alone; a numbered name is never replaced.
            if (Overwrite && N == 1)
                return {File, false, {}};
            QString Owner;
            try {
                // A state file that cannot be read refuses the command, so the download neither
                // guesses nor discards the progress.
                Owner = LoadDownloadState(State).Url;
            } catch (const Exception& Error) {
                return {File, false,
                        QStringLiteral("%1: %2. Remove it (and %3) to download again, or give "
                                       "--overwrite")
                            .arg(State, QString::fromLocal8Bit(Error.what()), File)};
            }
            // The same URL resumes under any candidate name. A run that fell back to "clip-2.mp4"
            // skips the plain "clip.mp4" next time and finds its own state there.
            if (SameUrl(Owner, Url))
                return {File, true, {}};
            // At the wanted name, another URL's state file is a refusal. At a numbered name it is
            // skipped, and the next number is tried.
            if (N == 1)
                return {File, false,
                        QStringLiteral("%1 belongs to the download of %2 into %3. Run the "
                                       "command with that URL to resume it, give another --out "
                                       "for %4, or --overwrite to replace %3")
                            .arg(State, Owner, File, Url)};
            continue;
        }
        // A plain existing file is kept, and the loop tries the next number.
        if (!QFile::exists(File) || (Overwrite && N == 1))
            return {File, false, {}};
    }
}
} // namespace

int RunGet(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Downloads URL as parallel byte ranges. Ctrl+C pauses and leaves "
                       "FILE.Status beside the file (it is also kept up to date while the download "
                       "runs, and kept when a download fails); the same command again resumes "
                       "from it. An existing FILE without a state file is never replaced: the "
                       "download takes the next free name (FILE-2.ext) unless --overwrite.\n\n") +
        QLatin1String(ExitCodeHelp));
    // Declared as an ordinary option, so parse() does not act on it; the check below prints the
    // help on stdout with status 0.
    const QCommandLineOption Help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    Parser.addOption(Help);
    Parser.addPositionalArgument(QStringLiteral("URL"),
                                 QStringLiteral("http:// or https:// address"),
                                 QStringLiteral("get URL"));
    const QCommandLineOption Out({QStringLiteral("o"), QStringLiteral("out")},
                                 QStringLiteral("Output file (default: the URL's file name)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption Parts(
        QStringLiteral("parts"),
        QStringLiteral("Number of parallel ranges, from 2 to %1 (default 10; beyond ten none "
                       "smaller than 64 KB).")
            .arg(TMultipartHttpDownloader::MaxParts),
        QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption ProxyOption(
        QStringLiteral("proxy"),
        QStringLiteral("Through an HTTP proxy or a SOCKS 5 relay: http://HOST:PORT or "
                       "socks5://HOST:PORT."),
        QStringLiteral("URL"));
    const QCommandLineOption SaveEvery(
        QStringLiteral("save-every"),
        QStringLiteral("Rewrite FILE.Status every SECONDS while downloading (default 5): a crash "
                       "or a power cut loses at most that much."),
        QStringLiteral("SECONDS"), QStringLiteral("5"));
    const QCommandLineOption CaFile(
        QStringLiteral("cacert"),
        QStringLiteral("Also trust the certificate authorities in this PEM file (https)."),
        QStringLiteral("FILE"));
    const QCommandLineOption Overwrite(
        QStringLiteral("overwrite"),
        QStringLiteral(
            "Replace an existing FILE, and start over rather than resume from its state file."));
    const QCommandLineOption Quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("No progress line."));
    const QCommandLineOption Verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Print the engine's trace with the time."));
    const QCommandLineOption Quality(
        QStringLiteral("quality"),
        QStringLiteral("For a stream (a .m3u8 or .mpd URL, saved as one MP4 file): best (the "
                       "default), worst, HEIGHTp (720p) or a bandwidth in bits per second."),
        QStringLiteral("WHICH"), QStringLiteral("best"));
    const QCommandLineOption StopAfter(
        QStringLiteral("stop-after"),
        QStringLiteral("For a live stream: stop recording after SECONDS (otherwise at Ctrl+C, "
                       "or when the stream ends)."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption LimitRate(
        QStringLiteral("limit-rate"),
        QStringLiteral("At most RATE bytes per second for all parts together; K, M or G after "
                       "the number for KiB, MiB, GiB (as curl reads it)."),
        QStringLiteral("RATE"));
    Parser.addOptions({Out, Parts, ProxyOption, CaFile, SaveEvery, Overwrite, Quiet, Verbose,
                       Quality, StopAfter, LimitRate});
    // Usage errors are ours to report (one line, exit 2), not the parser's.
    if (!Parser.parse(Arguments))
        return Usage(Parser.errorText());
    if (Parser.isSet(Help)) {
        std::fputs(Parser.helpText().toLocal8Bit().constData(), stdout);
        return exComplete;
    }
    if (Parser.positionalArguments().size() != 1)
        return Usage(QStringLiteral("one URL expected"));
    const QString Url = Parser.positionalArguments().first();
    // Only http and https pass, in any case. A URL without a scheme, such as "example.com/x", is a
    // usage error, and no file has been made yet.
    const QString Scheme = QUrl(Url).scheme().toLower();
    if (Scheme != QLatin1String("http") && Scheme != QLatin1String("https"))
        return Usage(
            QStringLiteral("only http:// and https:// addresses can be fetched, not \"%1\"")
                .arg(Url));
    bool PartsOk = false;
    const int PartCount = Parser.value(Parts).toInt(&PartsOk);
    // "abc", "1" and anything above the engine's MaxParts are all refused with status 2.
    if (!PartsOk || PartCount < 2 || PartCount > TMultipartHttpDownloader::MaxParts)
        return Usage(QStringLiteral("--parts wants a whole number from 2 to %1, not \"%2\"")
                         .arg(TMultipartHttpDownloader::MaxParts)
                         .arg(Parser.value(Parts)));
    bool SaveEveryOk = false;
    const int Seconds = Parser.value(SaveEvery).toInt(&SaveEveryOk);
    if (!SaveEveryOk || Seconds < 1 || Seconds > 3600)
        return Usage(QStringLiteral("--save-every wants whole seconds from 1 to 3600"));

    if (Parser.isSet(LimitRate)) {
        const qint64 Rate = ParseRate(Parser.value(LimitRate));
        if (Rate <= 0)
            return Usage(QStringLiteral("--limit-rate wants a number of bytes per second, with "
                                        "K, M or G after it if need be, not \"%1\"")
                             .arg(Parser.value(LimitRate)));
        // The limit is set once for all parts, before the engine exists: "200K" gives 204800 bytes
        // per second.
        TRateLimit::SetBytesPerSecond(Rate);
    }

    TMultipartHttpDownloader Engine;
    Engine.URL = Url;
    // A Corvela program watching this machine's traffic does not take these requests for media.
    TOwnConnections::Instance().Publish(OwnConnectionsFolder(
        QDir(GetSpecialFolderPath(CSIDL_APPDATA)).filePath(QStringLiteral("Corvela"))));
    Engine.PartCount = PartCount;
    Engine.CheckpointMs = Seconds * 1000;
    TProxySettings Proxy;
    if (Parser.isSet(ProxyOption)) {
        const auto Given = ParseProxy(Parser.value(ProxyOption));
        if (!Given)
            return Usage(QStringLiteral("--proxy wants http://HOST:PORT or socks5://HOST:PORT"));
        Proxy = *Given;
    }
    // Set even without --proxy, so --cacert also applies to direct connections.
    Proxy.ExtraCaFile = Parser.value(CaFile);
    ApplyProxySettings(Engine, Proxy);

    if (IsStreamUrl(Url)) {
        QString Stream = Parser.value(Out);
        // The default name is the base name of the URL's path plus ".mp4": ".../live/index.m3u8"
        // gives "index.mp4".
        if (Stream.isEmpty())
            Stream = QFileInfo(QUrl(Url).path()).completeBaseName() + QStringLiteral(".mp4");
        Stream = QFileInfo(Stream).absoluteFilePath();
        // Streams never take a numbered name: an existing file without --overwrite is a usage
        // error.
        if (QFile::exists(Stream) && !Parser.isSet(Overwrite))
            return Usage(
                QStringLiteral("%1 exists: give another --out, or --overwrite").arg(Stream));
        bool StopOk = false;
        const int StopSec = Parser.value(StopAfter).toInt(&StopOk);
        // 0, the default, records until Ctrl+C or the end of the stream.
        if (!StopOk || StopSec < 0)
            return Usage(QStringLiteral("--stop-after wants whole seconds"));
        return RunGetStream(Url, Stream, Parser.value(Quality), Proxy,
                            !Parser.isSet(Quiet) && isatty(fileno(stderr)), StopSec);
    }

    QString Wanted = Parser.value(Out);
    if (Wanted.isEmpty()) {
        // A URL with no file name, such as one that ends in '/', gives "download".
        Wanted = QUrl(Url).fileName();
        if (Wanted.isEmpty())
            Wanted = QStringLiteral("download");
    }
    // Made absolute first, so the messages and the state file's name carry full paths.
    Wanted = QFileInfo(Wanted).absoluteFilePath();
    const TTarget Target = ChooseTarget(Wanted, Url, Parser.isSet(Overwrite));
    if (!Target.Refusal.isEmpty())
        return Usage(Target.Refusal);
    const QString File = Target.File;
    const QString StateFile = StateFileOf(File);
    // The two differ only when ChooseTarget moved on to a numbered name.
    if (File != Wanted)
        Err(QStringLiteral("%1 exists: saving to %2 (--overwrite replaces it)").arg(Wanted, File));
    Engine.SetStateFileName(StateFile);

    // The progress line is drawn only when stderr is a terminal and --quiet is not given.
    const bool Progress = !Parser.isSet(Quiet) && isatty(fileno(stderr));
    QElapsedTimer Clock;
    Clock.start();
    if (Parser.isSet(Verbose))
        Engine.OnDisplay = [&Clock](QObject*, const QString& Msg) {
            Err(QStringLiteral("%1 ms  %2").arg(Clock.elapsed(), 6).arg(Msg));
        };
    Engine.OnShowStats = [&](QObject*) {
        if (Progress)
            std::fprintf(stderr, "\r%s\033[K", ProgressLine(Engine).toLocal8Bit().constData());
    };
    // Taken before the engine opens the file, so the clean-up below never deletes a file that was
    // there before this run.
    const bool Existed = QFile::exists(File);
    Engine.OnRequestDone = [&](QObject*, int Code, const QString& Reason) {
        if (Progress)
            std::fputc('\n', stderr);
        int Status = exOther;
        // roNothingLeft counts as complete as well; the state file is removed once the data is
        // whole.
        if (Code == roDone || Code == roNothingLeft) {
            RemoveDurably(StateFile);
            Err(QStringLiteral("%1: complete, %2 bytes").arg(File).arg(QFileInfo(File).size()));
            Status = exComplete;
        } else if (Code == roPaused && Engine.State() == TEngineState::Paused) {
            Err(QStringLiteral("Paused: %1 written; run the same command again to resume.")
                    .arg(StateFile));
            Status = exPaused;
        } else if (Engine.State() == TEngineState::Aborted) {
            // Interrupted before the length was known: nothing to resume from.
            Err(QStringLiteral("Stopped before the download began."));
            Status = exPaused;
        } else {
            Err(QStringLiteral("Download failed: ") + FailureText(Engine, Code, Reason, Url));
            Status = ExitCodeOf(Engine.Failure());
            if (HasDownloadState(StateFile))
                Err(QStringLiteral("%1 is kept: run the same command again to resume.")
                        .arg(StateFile));
        }
        // On failure, the file is removed only when this run created it fresh and left no
        // resumable state; otherwise it stays.
        if (Status != exComplete && !Target.Resume && !Existed && !HasDownloadState(StateFile)) {
            // A download that failed before anything could be resumed leaves nothing behind (the
            // engine has released the file when it ended).
            QFile::remove(File);
            QFile::remove(StateFile);
        }
        // Ends the exec() at the bottom of RunGet with this status.
        QCoreApplication::exit(Status);
    };
    bool Interrupted = false;
    TInterruptSignal Interrupt([&] {
        // The first Ctrl+C asks for a pause and lets OnRequestDone report it. A second one leaves
        // the loop with 130 at once.
        if (Interrupted)
            QCoreApplication::exit(exPaused); // a second Ctrl+C does not wait for the pause
        Interrupted = true;
        try {
            // An exception from Pause is only printed, and the download goes on.
            Engine.Pause();
        } catch (const Exception& Error) {
            Err(QString::fromLocal8Bit(Error.what()));
        }
    });

    try {
        if (Target.Resume) {
            Err(QStringLiteral("Resuming from %1").arg(StateFile));
            // Resuming opens the existing file for writing and keeps its bytes; fmCreate below
            // starts a new file.
            Engine.FileStream = std::make_unique<TFileStream>(File, TFileStream::fmOpenWrite);
            Engine.Resume();
        } else {
            // With --overwrite, the old state file goes before the file is recreated, so stale
            // progress is not left beside a new empty file.
            if (Parser.isSet(Overwrite))
                RemoveDurably(StateFile);
            Engine.FileStream = std::make_unique<TFileStream>(File, TFileStream::fmCreate);
            Engine.Start();
        }
    } catch (const Exception& Error) {
        Err(QStringLiteral("corvela-cli get: ") + DescribeError(Error));
        // A file that cannot be created or opened maps to status 7, the same as a write failure
        // during the download.
        const bool Unwritable =
            dynamic_cast<const EFCreateError*>(&Error) || dynamic_cast<const EFOpenError*>(&Error);
        return Unwritable ? exWrite : exOther;
    }
    // From here on, everything runs from the event loop, and exec() returns the status that a
    // callback passed to exit().
    return QCoreApplication::exec();
}
