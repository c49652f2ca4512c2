#include "shell/cli_get.h"

#include "downloads/download_errors.h"
#include "downloads/multipart_downloader.h"
#include "platform/interrupt_signal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QUrl>
#include <cstdio>
#include <unistd.h>

namespace {
void Err(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

// The proxy option: http://HOST:PORT or socks5://HOST:PORT.
bool SetProxy(TMultipartHttpDownloader& Engine, const QString& Text) {
    const QUrl Proxy(Text);
    if (!Proxy.isValid() || Proxy.host().isEmpty() || Proxy.port() <= 0)
        return false;
    if (Proxy.scheme() == QLatin1String("http")) {
        Engine.Proxy = Proxy.host();
        Engine.ProxyPort = QString::number(Proxy.port());
        return true;
    }
    if (Proxy.scheme() == QLatin1String("socks5")) {
        Engine.SocksServer = Proxy.host();
        Engine.SocksPort = QString::number(Proxy.port());
        Engine.SocksLevel = QStringLiteral("5");
        return true;
    }
    return false;
}

QString Megabytes(qint64 Bytes) {
    return QString::asprintf("%0.1f MB", double(Bytes) / 1024 / 1000);
}

QString ProgressLine(const TMultipartHttpDownloader& Engine) {
    const QString Size =
        Engine.ContentLength > 0 ? Megabytes(Engine.ContentLength) : QStringLiteral("? MB");
    return QStringLiteral("%1 of %2  %3 %  %4 KB/s  %5")
        .arg(Megabytes(Engine.TotalReceived), Size)
        .arg(Engine.Percent, 5, 'f', 1)
        .arg(Engine.Speed / 8, 7, 'f', 0)
        .arg(QTime(0, 0).addMSecs(qint64(Engine.Elapsed * 86400000.0)).toString("hh:mm:ss"));
}
} // namespace

int RunGet(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Downloads URL as parallel byte ranges. Ctrl+C pauses and leaves "
                       "FILE.Status beside the file (it is also kept up to date while the download "
                       "runs); the same command again resumes from it. "
                       "Exit status 0 only when the file is complete (130 when paused)."));
    Parser.addHelpOption();
    Parser.addPositionalArgument(QStringLiteral("URL"),
                                 QStringLiteral("http:// or https:// address"),
                                 QStringLiteral("get URL"));
    const QCommandLineOption Out({QStringLiteral("o"), QStringLiteral("out")},
                                 QStringLiteral("Output file (default: the URL's file name)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption Parts(
        QStringLiteral("parts"),
        QStringLiteral("Number of parallel ranges (default 10; at most 256, and beyond ten none "
                       "smaller than 64 KB)."),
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
    const QCommandLineOption Quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("No progress line."));
    const QCommandLineOption Verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Print the engine's trace with the time."));
    Parser.addOptions({Out, Parts, ProxyOption, CaFile, SaveEvery, Quiet, Verbose});
    Parser.process(Arguments);
    if (Parser.positionalArguments().size() != 1) {
        Err(QStringLiteral("corvela-cli get: one URL expected (see --help)"));
        return 2;
    }
    const QString Url = Parser.positionalArguments().first();
    const QString Scheme = QUrl(Url).scheme().toLower();
    if (Scheme != QLatin1String("http") && Scheme != QLatin1String("https")) {
        Err(QStringLiteral("corvela-cli get: only http:// and https:// addresses can be fetched, "
                           "not \"%1\"")
                .arg(Url));
        return 2;
    }
    QString File = Parser.value(Out);
    if (File.isEmpty()) {
        File = QUrl(Url).fileName();
        if (File.isEmpty())
            File = QStringLiteral("download");
    }
    File = QFileInfo(File).absoluteFilePath();
    bool PartsOk = false;
    const int PartCount = Parser.value(Parts).toInt(&PartsOk);

    TMultipartHttpDownloader Engine;
    Engine.URL = Url;
    Engine.PartCount = PartsOk ? PartCount : 0;
    Engine.ExtraCaFile = Parser.value(CaFile);
    if (Parser.isSet(ProxyOption) && !SetProxy(Engine, Parser.value(ProxyOption))) {
        Err(QStringLiteral(
            "corvela-cli get: --proxy wants http://HOST:PORT or socks5://HOST:PORT"));
        return 2;
    }
    bool SaveEveryOk = false;
    const int Seconds = Parser.value(SaveEvery).toInt(&SaveEveryOk);
    if (!SaveEveryOk || Seconds < 1 || Seconds > 3600) {
        Err(QStringLiteral("corvela-cli get: --save-every wants whole seconds from 1 to 3600"));
        return 2;
    }
    Engine.CheckpointMs = Seconds * 1000;
    const QString StateFile = File + QStringLiteral(".Status");
    Engine.SetStateFileName(StateFile);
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
    int Status = 1;
    bool Fresh = false; // this run created the file
    Engine.OnRequestDone = [&](QObject*, int Code, const QString& Reason) {
        if (Progress)
            std::fputc('\n', stderr);
        if (Code == roDone || Code == roNothingLeft) {
            QFile::remove(StateFile);
            Err(QStringLiteral("%1: complete, %2 bytes").arg(File).arg(QFileInfo(File).size()));
            Status = 0;
        } else if (Code == roPaused) {
            Err(QStringLiteral("Paused: %1 written; run the same command again to resume.")
                    .arg(StateFile));
            Status = 130;
        } else {
            Err(QStringLiteral("Download failed: %1 %2").arg(Code).arg(Reason));
            Status = 1;
            // A fresh download that failed before its first byte leaves nothing behind.
            Engine.FileStream.reset();
            if (Fresh && QFileInfo(File).size() == 0)
                QFile::remove(File);
        }
        QCoreApplication::exit(Status);
    };
    bool Interrupted = false;
    TInterruptSignal Interrupt([&] {
        if (Interrupted)
            QCoreApplication::exit(130); // a second Ctrl+C does not wait for the pause
        Interrupted = true;
        try {
            Engine.Pause();
        } catch (const Exception& Error) {
            Err(QString::fromLocal8Bit(Error.what()));
        }
    });

    try {
        if (QFile::exists(StateFile) && QFile::exists(File)) {
            Err(QStringLiteral("Resuming from %1").arg(StateFile));
            Engine.FileStream = std::make_unique<TFileStream>(File, TFileStream::fmOpenWrite);
            Engine.Resume();
        } else {
            Fresh = true;
            Engine.FileStream = std::make_unique<TFileStream>(File, TFileStream::fmCreate);
            Engine.Start();
        }
    } catch (const Exception& Error) {
        Err(QStringLiteral("corvela-cli get: ") + DescribeError(Error));
        return 1;
    }
    return QCoreApplication::exec();
}
