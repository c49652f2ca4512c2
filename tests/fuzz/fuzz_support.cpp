/*
 * Helpers the fuzz targets share: input bytes are written as files in one temporary folder kept
 * for the process, inputs are read piece by piece, and a detector is built on settings made once.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir& Folder() {
    static QTemporaryDir Dir;
    return Dir;
}

// Qt's objects want an application object; the fuzzer's process has none of its own.
QCoreApplication& Application() {
    static int Argc = 1;
    static char Name[] = "fuzz";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
    return App;
}
} // namespace

QByteArray TFuzzInput::Piece(size_t Length) {
    // The inner min stops an At past Size from wrapping; with Size 10, At 8 and Length 5 it takes
    // 2 bytes.
    const size_t Taken = std::min(Length, Size - std::min(At, Size));
    const QByteArray Bytes(reinterpret_cast<const char*>(Data + At), qsizetype(Taken));
    At += Taken;
    return Bytes;
}

QString FuzzFile(const char* Name, const uint8_t* Bytes, size_t Size) {
    Application();
    const QString Path = Folder().filePath(QString::fromLatin1(Name));
    QFile File(Path);
    // Truncate clears what an earlier input left; Size 0 leaves the file empty.
    if (File.open(QIODevice::WriteOnly | QIODevice::Truncate) && Size > 0)
        File.write(reinterpret_cast<const char*>(Bytes), qint64(Size));
    return Path;
}

TSettings& FuzzSettings() {
    // Made on the first call only, so every detector shares one load of the formats.
    static TSettings& Settings = []() -> TSettings& {
        static TSettings Made([](const QString&) {}, {FuzzFile("store.ini", nullptr, 0), {}, {}});
        Made.LoadFormats(QStringLiteral(CORVELA_SOURCE_DIR "/data/formats.ini"));
        Made.MinFileSize = 0;
        return Made;
    }();
    return Settings;
}

TFuzzDetection::TFuzzDetection() : Detector(FuzzSettings(), Log, DebugLog) {
    Detector.SetOwnIP(QStringLiteral("198.51.100.2"));
    Detector.DetectionActive = true;
    Detector.OnShowMedia = [](const TMedia&) {};
    Detector.OnAddDownload = [](const TMedia&) {};
}
