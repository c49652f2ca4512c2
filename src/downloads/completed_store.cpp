/*
 * Serialises one finished download into a small XML record and parses such records back.
 * CompletedXml builds the text by hand, one element per value through Element and Escaped, and
 * refuses the whole record when any value cannot be stored. WriteCompletedXml gives the text a
 * fresh time-stamped name in the folder and writes it through a QSaveFile. ReadCompletedXml checks
 * the root and takes the child elements by name, ignoring unknown ones.
 */
#include "downloads/completed_store.h"

#include "common/durable_file.h"
#include "downloads/display_formats.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {
// What XML can carry at all; anything else could be written but never read back.
bool Storable(char32_t C) {
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) ||
           (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
}

// The value as the record's text; nothing when it holds a character no record can keep.
std::optional<QByteArray> Escaped(const QString& Value) {
    QByteArray Out;
    // Works on code points rather than UTF-16 units, so a surrogate pair is checked and written as
    // one character.
    for (const char32_t C : Value.toUcs4()) {
        if (!Storable(C))
            return std::nullopt;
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
            // Line breaks and tabs as references, so that reading gives them back unchanged.
            if (C > 0xFF || C < 0x20)
                Out += "&#" + QByteArray::number(uint(C)) + ';';
            else
                Out += char(C);
        }
    }
    return Out;
}

std::optional<QByteArray> Element(const char* Name, const QString& Value) {
    // An empty value becomes a self-closing element, which readElementText gives back as an empty
    // string.
    if (Value.isEmpty())
        return QByteArray("  <") + Name + "/>\r\n";
    const auto Text = Escaped(Value);
    if (!Text)
        return std::nullopt;
    return QByteArray("  <") + Name + '>' + *Text + "</" + Name + ">\r\n";
}
} // namespace

std::optional<QByteArray> CompletedXml(const TMedia& Media, const QDateTime& When) {
    // Every byte that Escaped produces lies within Latin-1, which keeps the body in line with this
    // declaration.
    QByteArray Xml = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<completed>\r\n";
    // The order of this list is the order of the elements in the record; one value that cannot be
    // stored makes the whole function return nothing.
    for (const auto& [Name, Value] : {std::pair{"name", Media.FileName + u'.' + Media.Ext},
                                      {"date", FormatDateTime(When)},
                                      {"size", QString::number(Media.Size)},
                                      {"location", Media.DestFile},
                                      {"url", Media.Url}}) {
        const auto Line = Element(Name, Value);
        if (!Line)
            return std::nullopt;
        Xml += *Line;
    }
    return Xml + "</completed>\r\n";
}

bool WriteCompletedXml(const QString& Folder, const TMedia& Media, const QDateTime& When,
                       QString* FileName) {
    if (!QDir().mkpath(Folder))
        return false;
    // The name comes from the local time, to the second.
    const QString Stamp = When.toString(QStringLiteral("yyyyMMddhhmmss"));
    QString Name = QDir(Folder).filePath(Stamp + QStringLiteral(".xml"));
    // Probes the folder: if the plain name exists, the second record of that second gets "-2", the
    // next one "-3".
    for (int N = 2; QFile::exists(Name); ++N)
        Name = QDir(Folder).filePath(Stamp + QStringLiteral("-%1.xml").arg(N));
    const auto Xml = CompletedXml(Media, When);
    if (!Xml)
        return false; // never a record that would not read back
    // QSaveFile writes to a temporary file and replaces the target only when it is committed, so a
    // write that fails leaves nothing under the final name.
    QSaveFile File(Name);
    if (!OpenForReplacing(File))
        return false;
    File.write(*Xml);
    if (!CommitDurably(File))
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
    // The first element must be "completed"; any other root means the file is not a record.
    if (!Xml.readNextStartElement() || Xml.name() != QLatin1String("completed"))
        return std::nullopt;
    // A later element with the same name overwrites an earlier one; elements with unknown names
    // are read and dropped.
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
    // A parse error anywhere, a truncated file included, throws away the values read so far.
    if (Xml.hasError())
        return std::nullopt;
    return Record;
}
