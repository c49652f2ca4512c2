#pragma once

#include <QFile>
#include <QString>

// The output file of a download, written at absolute 64-bit offsets.
class TFileStream final {
public:
    enum TMode {
        fmCreate,   // created, or truncated when it exists
        fmOpenWrite // an existing file, kept as it is
    };

    // Raises EFCreateError / EFOpenError when the file cannot be opened.
    TFileStream(const QString& FileName, TMode Mode);

    // Writes the whole block at Offset; raises EWriteError on a short write.
    void WriteAt(qint64 Offset, const char* Data, qint64 Length);
    // Cuts or extends the file to Size bytes; raises EWriteError.
    void Resize(qint64 Size);
    // Returns once every byte written so far is on the disk; raises EWriteError.
    void Sync();
    qint64 Size() const { return File.size(); }

    QString FileName() const { return File.fileName(); }

private:
    QFile File;
};
