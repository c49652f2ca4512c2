#include "downloads/completed_store.h"

#include "downloads/display_formats.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {
QByteArray Escaped(const QString& Value) {
    QByteArray Out;
    for (const char32_t C : Value.toUcs4()) {
        switch (C) {
        case '&':
            Out += "&amp;";
            break;
        case '<':
            Out += "&lt;";
            break;
        case '>':
            Out += "&gt;";
            break;
        case '"':
            Out += "&quot;";
            break;
        case '\'':
            Out += "&apos;";
            break;
        default:
            if (C > 0xFF)
                Out += "&#" + QByteArray::number(uint(C)) + ';';
            else
                Out += char(C);
        }
    }
    return Out;
}

QByteArray Element(const char* Name, const QString& Value) {
    if (Value.isEmpty())
        return QByteArray("  <") + Name + "/>\r\n";
    return QByteArray("  <") + Name + '>' + Escaped(Value) + "</" + Name + ">\r\n";
}
} // namespace

QByteArray CompletedXml(const TMedia& Media, const QDateTime& When) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<completed>\r\n") +
           Element("name", Media.FileName + u'.' + Media.Ext) +
           Element("date", FormatDateTime(When)) + Element("size", QString::number(Media.Size)) +
           Element("location", Media.DestFile) + Element("url", Media.Url) + "</completed>\r\n";
}

bool WriteCompletedXml(const QString& Folder, const TMedia& Media, const QDateTime& When,
                       QString* FileName) {
    if (!QDir().mkpath(Folder))
        return false;
    const QString Stamp = When.toString(QStringLiteral("yyyyMMddhhmmss"));
    QString Name = QDir(Folder).filePath(Stamp + QStringLiteral(".xml"));
    for (int N = 2; QFile::exists(Name); ++N)
        Name = QDir(Folder).filePath(Stamp + QStringLiteral("-%1.xml").arg(N));
    QSaveFile File(Name);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    File.write(CompletedXml(Media, When));
    if (!File.commit())
        return false;
    if (FileName)
        *FileName = Name;
    return true;
}

std::optional<TCompletedRecord> ReadCompletedXml(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader Xml(&File);
    TCompletedRecord Record;
    if (!Xml.readNextStartElement() || Xml.name() != QLatin1String("completed"))
        return std::nullopt;
    while (Xml.readNextStartElement()) {
        const QString Value = Xml.readElementText();
        if (Xml.name() == QLatin1String("name"))
            Record.Name = Value;
        else if (Xml.name() == QLatin1String("date"))
            Record.Date = Value;
        else if (Xml.name() == QLatin1String("size"))
            Record.Size = Value;
        else if (Xml.name() == QLatin1String("location"))
            Record.Location = Value;
        else if (Xml.name() == QLatin1String("url"))
            Record.Url = Value;
    }
    if (Xml.hasError())
        return std::nullopt;
    return Record;
}
