/*
 * Builds the media popup's texts and the preview-movie path, and reads the URL back out of such a
 * path.
 */
#include "app/popup_texts.h"

#include "detection/media.h"
#include "downloads/display_formats.h"

#include <QDir>

namespace {
const QString VideoPathKey = QStringLiteral("/flv_player_lite.swf?VideoPath=");

// Bytes are chars here: a UTF-8 byte of 0x80 or above is negative, fails every range test, and so
// gets percent-encoded.
bool KeptAsIs(char Byte) {
    return (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') ||
           (Byte >= '0' && Byte <= '9') || QByteArrayView("*@._-$!'()").contains(Byte);
}
} // namespace

QString SizeText(qint64 Size) {
    return Size <= 0 ? QStringLiteral("Unknown") : FormatMegabytes(Size);
}

QString FileInformation(const TMedia& Media) {
    QStringList Lines{QStringLiteral("Host: ") + Media.Host,
                      QStringLiteral("File name: ") + Media.FileName,
                      QStringLiteral("File size: ") + SizeText(Media.Size),
                      QStringLiteral("File type: ") + Media.Format.Desc,
                      QStringLiteral("File extension: ") + Media.Ext};
    if (const TStreamInfo* Stream = Media.Stream.get()) {
        // Lines[2] is the size line; for a stream, a known size is only an estimate.
        if (Media.Size > 0)
            Lines[2] += QStringLiteral(" (estimated)");
        // A negative duration means none is known, and it is shown as "Unknown" through
        // SizeText(0).
        Lines.append(QStringLiteral("Length: ") + (Stream->Live ? QStringLiteral("live")
                                                   : Stream->Duration >= 0
                                                       ? StreamLength(Stream->Duration)
                                                       : SizeText(0)));
        QStringList Offered;
        for (const TStreamQuality& Quality : Stream->Qualities)
            Offered.append(Quality.Label());
        Lines.append(QStringLiteral("Qualities: ") + Offered.join(QStringLiteral("; ")));
        if (!Stream->Encryption.isEmpty())
            Lines.append(QStringLiteral("Encryption: ") + Stream->Encryption);
    }
    return Lines.join(u'\r');
}

QString PreviewMovie(const QString& ProgramFolder, const QString& Url) {
    QString Folder = ProgramFolder;
    if (!Folder.endsWith(QDir::separator()))
        Folder += QDir::separator();
    QByteArray Encoded;
    for (const char Byte : QString(Url).replace(u'\\', u'/').toUtf8()) {
        if (KeptAsIs(Byte))
            Encoded += Byte;
        else if (Byte == ' ')
            Encoded += '+';
        else
            Encoded += '%' + QByteArray::number(uchar(Byte), 16).rightJustified(2, '0').toUpper();
    }
    return Folder + VideoPathKey + QString::fromLatin1(Encoded);
}

QString VideoPathOf(const QString& Movie) {
    const qsizetype At = Movie.indexOf(VideoPathKey);
    if (At < 0)
        return {};
    QByteArray Encoded = Movie.sliced(At + VideoPathKey.size()).toLatin1();
    // Blanks were written as '+', while a literal '+' was percent-encoded, so turning '+' back
    // into a blank first cannot alter a real plus. Backslashes that PreviewMovie turned into
    // slashes are not restored.
    Encoded.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(Encoded));
}
