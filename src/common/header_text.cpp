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

namespace {
// The byte that the escape "%XX" at At stands for, or -1.
int EscapedByte(const QString& Text, qsizetype At) {
    if (At + 2 >= Text.size() || Text[At] != u'%')
        return -1;
    const int High = QStringView(u"0123456789abcdef").indexOf(Text[At + 1].toLower());
    const int Low = QStringView(u"0123456789abcdef").indexOf(Text[At + 2].toLower());
    return High < 0 || Low < 0 ? -1 : High * 16 + Low;
}
} // namespace

QString DecodePercentEscapes(const QString& Text) {
    QString Decoded;
    for (qsizetype At = 0; At < Text.size();) {
        const int Lead = EscapedByte(Text, At);
        if (Lead < 0) {
            Decoded += Text[At++];
            continue;
        }
        int Length = Lead < 0x80   ? 1
                     : Lead < 0xC2 ? 0
                     : Lead < 0xE0 ? 2
                     : Lead < 0xF0 ? 3
                     : Lead < 0xF5 ? 4
                                   : 0;
        QByteArray Bytes(1, char(Lead));
        for (int K = 1; K < Length; ++K) {
            const int Next = EscapedByte(Text, At + 3 * K);
            if (Next < 0 || (Next & 0xC0) != 0x80) {
                Length = 0;
                break;
            }
            Bytes += char(Next);
        }
        // Overlong forms and surrogates come out as replacement characters: kept as written.
        const QString Char = Length ? QString::fromUtf8(Bytes) : QString();
        if (Char.isEmpty() || Char.contains(QChar::ReplacementCharacter)) {
            Decoded += Text.mid(At, 3);
            At += 3;
        } else {
            Decoded += Char;
            At += 3 * Length;
        }
    }
    return Decoded;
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
