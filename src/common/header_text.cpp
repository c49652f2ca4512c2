#include "common/header_text.h"

#include "common/delimited_text.h"

#include <QStringDecoder>

QList<QByteArrayView> SplitLines(QByteArrayView Text) {
    const qsizetype Nul = Text.indexOf('\0');
    if (Nul >= 0)
        Text = Text.first(Nul);
    QList<QByteArrayView> Lines;
    qsizetype Pos = 0;
    while (Pos < Text.size()) {
        const qsizetype Start = Pos;
        while (Pos < Text.size() && Text[Pos] != '\r' && Text[Pos] != '\n')
            ++Pos;
        Lines.append(Text.sliced(Start, Pos - Start));
        if (Pos < Text.size() && Text[Pos] == '\r')
            ++Pos;
        if (Pos < Text.size() && Text[Pos] == '\n')
            ++Pos;
    }
    return Lines;
}

namespace {
bool IsTrimmed(char C) {
    return static_cast<unsigned char>(C) <= ' ';
}

QByteArray TrimControls(QByteArrayView Text) {
    qsizetype Begin = 0;
    qsizetype End = Text.size();
    while (Begin < End && IsTrimmed(Text[Begin]))
        ++Begin;
    while (End > Begin && IsTrimmed(Text[End - 1]))
        --End;
    return Text.sliced(Begin, End - Begin).toByteArray();
}

// The line's first word; only a quoted name needs the full word rules (and a copy).
QByteArray HeaderName(QByteArrayView Line, char Separator) {
    qsizetype Begin = 0;
    while (Begin < Line.size() && Line[Begin] != '\0' && IsTrimmed(Line[Begin]))
        ++Begin;
    if (Begin < Line.size() && Line[Begin] == '"') {
        QByteArray Word;
        TDelimitedReader(Line, Separator).Next(&Word);
        return Word;
    }
    qsizetype End = Begin;
    while (End < Line.size() && !IsTrimmed(Line[End]) && Line[End] != Separator)
        ++End;
    return QByteArray::fromRawData(Line.data() + Begin, End - Begin);
}
} // namespace

QByteArray GetHeaderValue(QByteArrayView Name, const QList<QByteArrayView>& Lines, char Separator) {
    for (const QByteArrayView Line : Lines) {
        const qsizetype At = Line.indexOf(Separator);
        if (At < 0)
            continue;
        if (HeaderName(Line, Separator).compare(Name, Qt::CaseInsensitive) == 0)
            return TrimControls(Line.sliced(At + 1));
    }
    return QByteArray();
}

QByteArray GetRequestPath(QByteArrayView RequestLine) {
    TDelimitedReader Reader(RequestLine, ' ');
    QByteArray Word;
    if (!Reader.Next(&Word) || !Reader.Next(&Word))
        return QByteArray();
    return TrimControls(Word);
}

QString GetUrlFileName(const QString& Url) {
    return Url.mid(Url.lastIndexOf(u'/') + 1);
}

QString ExtractFileExt(const QString& Path) {
    for (qsizetype I = Path.size() - 1; I >= 0; --I) {
        const QChar C = Path[I];
        if (C == u'.')
            return Path.mid(I);
        if (C == u'\\' || C == u':')
            break;
    }
    return QString();
}

QString RemoveFileExt(const QString& Path) {
    return Path.first(Path.size() - ExtractFileExt(Path).size());
}

QString AsciiUpper(QString Text) {
    for (QChar& C : Text)
        if (C >= u'a' && C <= u'z')
            C = QChar(C.unicode() - ('a' - 'A'));
    return Text;
}

QString TextFromWire(QByteArrayView Bytes) {
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString Text = Utf8.decode(Bytes);
    return Utf8.hasError() ? QString::fromLatin1(Bytes) : Text;
}

QString UrlTextFromWire(QByteArrayView Bytes) {
    QString Url;
    for (const char32_t C : TextFromWire(Bytes).toUcs4()) {
        const QString Char = QString::fromUcs4(&C, 1);
        if (C < 0x20 || C == 0x7F || QChar::isNonCharacter(C)) {
            for (const char Byte : Char.toUtf8())
                Url += QStringLiteral("%%1").arg(uchar(Byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            Url += Char;
        }
    }
    return Url;
}
