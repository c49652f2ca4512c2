#include "common/content_disposition.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {
// One "name=value" parameter after the disposition type; Value unquoted.
struct TParameter {
    QString Name;
    QString Value;
};

// Reads the parameter that starts at Pos (after a ';'), moving Pos past it.
TParameter ReadParameter(const QString& Header, qsizetype& Pos) {
    const auto SkipBlanks = [&] {
        while (Pos < Header.size() && (Header[Pos] == u' ' || Header[Pos] == u'\t'))
            ++Pos;
    };
    TParameter Parameter;
    SkipBlanks();
    while (Pos < Header.size() && Header[Pos] != u'=' && Header[Pos] != u';')
        Parameter.Name += Header[Pos++];
    Parameter.Name = Parameter.Name.trimmed().toLower();
    if (Pos >= Header.size() || Header[Pos] != u'=')
        return Parameter;
    ++Pos;
    SkipBlanks();
    if (Pos < Header.size() && Header[Pos] == u'"') {
        for (++Pos; Pos < Header.size() && Header[Pos] != u'"'; ++Pos) {
            if (Header[Pos] == u'\\' && Pos + 1 < Header.size())
                ++Pos;
            Parameter.Value += Header[Pos];
        }
        ++Pos; // the closing quote
    } else {
        while (Pos < Header.size() && Header[Pos] != u';')
            Parameter.Value += Header[Pos++];
        Parameter.Value = Parameter.Value.trimmed();
    }
    return Parameter;
}

// "UTF-8'lang'a%20b.mp4": the charset, an optional language, the percent-encoded bytes. Only
// UTF-8 and ISO-8859-1 are read; another charset gives nothing.
QString ExtendedValue(const QString& Value) {
    const qsizetype CharsetEnd = Value.indexOf(u'\'');
    const qsizetype LanguageEnd = CharsetEnd < 0 ? -1 : Value.indexOf(u'\'', CharsetEnd + 1);
    if (LanguageEnd < 0)
        return {};
    const QString Charset = Value.left(CharsetEnd).toLower();
    const QByteArray Bytes = QByteArray::fromPercentEncoding(Value.mid(LanguageEnd + 1).toLatin1());
    if (Charset == u"utf-8") {
        QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString Text = Decoder(Bytes);
        return Decoder.hasError() ? QString() : Text;
    }
    if (Charset == u"iso-8859-1")
        return QString::fromLatin1(Bytes);
    return {};
}
} // namespace

QString ContentDispositionFileName(const QString& Header) {
    QString Plain, Extended;
    qsizetype Pos = Header.indexOf(u';');
    while (Pos >= 0 && Pos < Header.size()) {
        ++Pos; // the ';'
        const TParameter Parameter = ReadParameter(Header, Pos);
        if (Parameter.Name == u"filename*")
            Extended = ExtendedValue(Parameter.Value);
        else if (Parameter.Name == u"filename")
            Plain = Parameter.Value;
        Pos = Header.indexOf(u';', Pos);
    }
    const QString Name = Extended.isEmpty() ? Plain : Extended;
    // A folder in front of the name is the sender's, not ours: only the last piece counts.
    const qsizetype Slash = qMax(Name.lastIndexOf(u'/'), Name.lastIndexOf(u'\\'));
    return Name.mid(Slash + 1).trimmed();
}
