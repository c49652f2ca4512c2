/*
 * Reads and writes a download's .Status file, an INI with three kinds of section. MEDIA describes
 * what is downloaded, GLOBAL holds the URL, the length and the validators, and one PART_n section
 * holds each part's offsets and byte count. Every write goes through Rewrite, which loads the
 * existing file and changes only its own sections. As a result, SaveStateMedia and
 * SaveDownloadState can each update one file without erasing the other's work. Loading checks
 * every number and every part before returning a state, and refuses anything that does not fit,
 * using EStateFileError.
 */
#include "downloads/download_state_file.h"

#include "common/durable_file.h"
#include "downloads/download_errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <SimpleIni.h>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace {
const char* const Global = "GLOBAL";
const char* const MediaSection = "MEDIA";
const QByteArray PartPrefix = "PART_";

// Every refusal carries the same prefix, so the log says the file cannot be resumed.
[[noreturn]] void Refuse(const QString& Fault) {
    throw EStateFileError(("The state file cannot be resumed: " + Fault).toStdString());
}

// A byte count or offset: a number from -1 (unknown) to MaxStateBytes; anything else is refused
// before it takes part in any sum.
bool ReadNumber(CSimpleIniA& Ini, const char* Section, const char* Key, qint64* Value) {
    // Returns false when the key is absent. *Value may already be written when the text is out of
    // range.
    const char* Text = Ini.GetValue(Section, Key, nullptr);
    if (!Text)
        return false;
    bool Ok = false;
    *Value = QByteArray(Text).trimmed().toLongLong(&Ok);
    return Ok && *Value >= -1 && *Value <= MaxStateBytes;
}

void SetNumber(CSimpleIniA& Ini, const char* Section, const char* Key, qint64 Value) {
    Ini.SetValue(Section, Key, QByteArray::number(Value).constData());
}

void CheckParts(const TDownloadState& State) {
    const qsizetype Count = State.Parts.size();
    // A single part may have an unknown length (-1). It must start at 0 and hold no more than the
    // length.
    if (Count == 1) {
        const TPartState& Only = State.Parts[0];
        if (Only.StartOffset != 0 || Only.DataCount < 0 ||
            (State.ContentLength >= 0 && Only.DataCount > State.ContentLength))
            Refuse(QStringLiteral("the single part's counts do not fit the length"));
        return;
    }
    // Split parts need a known, positive length to be checked against.
    if (State.ContentLength <= 0)
        Refuse(QStringLiteral("the length is missing"));
    for (qsizetype I = 0; I < Count; ++I) {
        const TPartState& Part = State.Parts[I];
        // Parts must be contiguous. For a length of 100 split in two, part 0 is [0, 49] and part 1
        // must start at 50.
        const qint64 Expected = I == 0 ? 0 : State.Parts[I - 1].EndOffset + 1;
        if (Part.StartOffset != Expected)
            Refuse(QStringLiteral("part %1 does not start where part %2 ends").arg(I).arg(I - 1));
        // An EndOffset of StartOffset-1 is accepted, which describes an empty part.
        if (Part.EndOffset < Part.StartOffset - 1 || Part.EndOffset > State.ContentLength)
            Refuse(QStringLiteral("part %1 ends out of the resource").arg(I));
        if (Part.DataCount < 0 ||
            Part.DataCount > qMax<qint64>(0, PartLength(Part, State.ContentLength)))
            Refuse(QStringLiteral("part %1 holds more bytes than its range").arg(I));
    }
    // The last part's EndOffset equals the length, as in [50, 100] for a length of 100.
    if (State.Parts.last().EndOffset != State.ContentLength)
        Refuse(QStringLiteral("the last part does not end at the length"));
}
} // namespace

qint64 PartLength(const TPartState& Part, qint64 ContentLength) {
    if (ContentLength < 0)
        return -1;
    // EndOffset is clipped to the last byte. For start 50, end 100 and length 100, this gives
    // min(100, 99) - 50 + 1 = 50.
    const qint64 LastByte = qMin(Part.EndOffset, ContentLength - 1);
    return qMax<qint64>(0, LastByte - Part.StartOffset + 1);
}

bool PartFinished(const TPartState& Part, qint64 ContentLength) {
    const qint64 Length = PartLength(Part, ContentLength);
    // An unknown length gives -1, so such a part is never finished.
    return Length >= 0 && Part.DataCount >= Length;
}

namespace {
// Reads the file (when there is one), lets Change edit it, and replaces it in one step, after
// the new text has reached the disk.
void Rewrite(const QString& FileName, const std::function<void(CSimpleIniA&)>& Change) {
    CSimpleIniA Ini(/*a_bIsUtf8=*/true);
    QFile Existing(FileName);
    // A missing or unreadable file leaves the INI empty, so Change builds the file from scratch.
    if (Existing.open(QIODevice::ReadOnly)) {
        const QByteArray Content = Existing.readAll();
        Ini.LoadData(Content.constData(), size_t(Content.size()));
    }
    Change(Ini);
    std::string Text;
    Ini.Save(Text);
    QSaveFile File(FileName);
    if (!OpenForReplacing(File) || File.write(Text.data(), qint64(Text.size())) < 0 ||
        !CommitDurably(File))
        throw EWriteError("Unable to write the state file \"" + FileName.toStdString() + "\". " +
                          File.errorString().toStdString());
}

QByteArray StoredText(const QString& Text) {
    QByteArray Stored;
    for (const char Byte : Text.toUtf8()) {
        const auto Code = static_cast<unsigned char>(Byte);
        // Control bytes, spaces, DEL and '%' are written as %XX in upper-case hex. For example,
        // "my clip%.mp4" becomes "my%20clip%25.mp4". Bytes of 0x80 and above pass through as
        // UTF-8.
        if (Code <= 0x20 || Code == 0x7F || Code == '%')
            Stored += '%' + QByteArray::number(Code, 16).rightJustified(2, '0').toUpper();
        else
            Stored += Byte;
    }
    return Stored;
}

QString TextOf(const char* Stored) {
    // Reverses StoredText by decoding every %XX sequence.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(Stored));
}
} // namespace

void SaveDownloadState(const QString& FileName, const TDownloadState& State) {
    Rewrite(FileName, [&State](CSimpleIniA& Ini) {
        CSimpleIniA::TNamesDepend Sections;
        Ini.GetAllSections(Sections);
        // The section names point into the INI's own data, so they are copied before any deletion
        // can invalidate them.
        std::list<std::string> Doomed;
        for (const auto& Section : Sections)
            if (QByteArray(Section.pItem).startsWith(PartPrefix))
                Doomed.emplace_back(Section.pItem);
        for (const std::string& Name : Doomed)
            Ini.Delete(Name.c_str(), nullptr);
        // MEDIA is left untouched. Clearing the old PART_ sections drops the extra ones left by an
        // earlier save with more parts.
        Ini.Delete(Global, nullptr);

        Ini.SetValue(Global, "Url", State.Url.toUtf8().constData());
        SetNumber(Ini, Global, "ContentLength", State.ContentLength);
        SetNumber(Ini, Global, "PartCount", State.Parts.size());
        if (!State.ETag.isEmpty())
            Ini.SetValue(Global, "ETag", State.ETag.constData());
        if (!State.LastModified.isEmpty())
            Ini.SetValue(Global, "LastModified", State.LastModified.constData());
        for (qsizetype I = 0; I < State.Parts.size(); ++I) {
            const QByteArray Section = PartPrefix + QByteArray::number(I);
            const TPartState& Part = State.Parts[I];
            SetNumber(Ini, Section.constData(), "StartOffset", Part.StartOffset);
            SetNumber(Ini, Section.constData(), "EndOffset", Part.EndOffset);
            SetNumber(Ini, Section.constData(), "DataCount", Part.DataCount);
            // The part URL is stored raw. LoadDownloadState falls back to the GLOBAL URL when it
            // is empty.
            Ini.SetValue(Section.constData(), "URL", Part.URL.toUtf8().constData());
        }
    });
}

void SaveStateMedia(const QString& FileName, const TMedia& Media) {
    Rewrite(FileName, [&Media](CSimpleIniA& Ini) {
        // When the download was first listed: its place among the lines listed again.
        const qint64 Added =
            Ini.GetLongValue(MediaSection, "Added", long(QDateTime::currentMSecsSinceEpoch()));
        // The whole MEDIA section is rebuilt, so a stream or origin that no longer applies does
        // not linger.
        Ini.Delete(MediaSection, nullptr);
        SetNumber(Ini, MediaSection, "Added", Added);
        for (const auto& [Key, Value] : {std::pair{"Url", Media.Url},
                                         {"Host", Media.Host},
                                         {"FileName", Media.FileName},
                                         {"Ext", Media.Ext},
                                         {"DestFile", Media.DestFile},
                                         {"ContentType", Media.Format.ContentType},
                                         {"Desc", Media.Format.Desc},
                                         {"FormatExt", Media.Format.Ext}})
            Ini.SetValue(MediaSection, Key, StoredText(Value).constData());
        SetNumber(Ini, MediaSection, "Size", Media.Size);
        // A stream is read again when it resumes after a restart, in the quality chosen.
        if (Media.Stream) {
            Ini.SetValue(MediaSection, "Stream", Media.Stream->KindName().toLatin1().constData());
            SetNumber(Ini, MediaSection, "Quality", Media.QualityIndex);
        }
        // Where the browser reported it; its session stays in memory.
        if (Media.Origin == TMedia::orBrowser) {
            Ini.SetValue(MediaSection, "Origin", "browser");
            Ini.SetValue(MediaSection, "PageUrl", StoredText(Media.PageUrl).constData());
        }
    });
}

qint64 StateAddedMs(const QString& FileName) {
    QFile File(FileName);
    CSimpleIniA Ini(/*a_bIsUtf8=*/true);
    if (File.open(QIODevice::ReadOnly)) {
        const QByteArray Content = File.readAll();
        Ini.LoadData(Content.constData(), size_t(Content.size()));
    }
    const long Added = Ini.GetLongValue(MediaSection, "Added", -1);
    // Files with no Added value, or a negative one, fall back to the file's modification time.
    return Added >= 0 ? qint64(Added) : QFileInfo(FileName).lastModified().toMSecsSinceEpoch();
}

std::optional<TMedia> LoadStateMedia(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray Content = File.readAll();
    CSimpleIniA Ini(/*a_bIsUtf8=*/true);
    if (Ini.LoadData(Content.constData(), size_t(Content.size())) < 0)
        return std::nullopt;
    TMedia Media;
    Media.Url = TextOf(Ini.GetValue(MediaSection, "Url", ""));
    Media.DestFile = TextOf(Ini.GetValue(MediaSection, "DestFile", ""));
    // Without a URL and a destination there is nothing to resume, so the file is treated as naming
    // no media.
    if (Media.Url.isEmpty() || Media.DestFile.isEmpty())
        return std::nullopt;
    Media.Host = TextOf(Ini.GetValue(MediaSection, "Host", ""));
    Media.FileName = TextOf(Ini.GetValue(MediaSection, "FileName", ""));
    Media.Ext = TextOf(Ini.GetValue(MediaSection, "Ext", ""));
    Media.Format.ContentType = TextOf(Ini.GetValue(MediaSection, "ContentType", ""));
    Media.Format.Desc = TextOf(Ini.GetValue(MediaSection, "Desc", ""));
    Media.Format.Ext = TextOf(Ini.GetValue(MediaSection, "FormatExt", ""));
    Media.Format.Use = true;
    // A missing or impossible size reads as unknown (-1).
    if (!ReadNumber(Ini, MediaSection, "Size", &Media.Size))
        Media.Size = -1;
    // Only HLS and DASH are recognized; any other kind loads as a plain download.
    if (const std::string_view Kind = Ini.GetValue(MediaSection, "Stream", "");
        Kind == "HLS" || Kind == "DASH") {
        // What the stream offers is learnt again: only its kind and its address are known.
        auto Stream = std::make_shared<TStreamInfo>();
        Stream->Kind = Kind == "HLS" ? TStreamInfo::skHls : TStreamInfo::skDash;
        Stream->Url = QUrl(Media.Url);
        Media.Stream = std::move(Stream);
        qint64 Quality = 0;
        if (ReadNumber(Ini, MediaSection, "Quality", &Quality))
            Media.QualityIndex = int(qBound(qint64(0), Quality, qint64(1000)));
    }
    if (std::string_view(Ini.GetValue(MediaSection, "Origin", "")) == "browser") {
        Media.Origin = TMedia::orBrowser;
        Media.PageUrl = TextOf(Ini.GetValue(MediaSection, "PageUrl", ""));
    }
    return Media;
}

bool HasDownloadState(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return false;
    const QByteArray Content = File.readAll();
    CSimpleIniA Ini(/*a_bIsUtf8=*/true);
    // GetSectionSize gives -1 for a missing section. A file with only MEDIA in it therefore has no
    // download state.
    return Ini.LoadData(Content.constData(), size_t(Content.size())) >= 0 &&
           Ini.GetSectionSize(Global) >= 0;
}

TDownloadState LoadDownloadState(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        Refuse(QStringLiteral("\"%1\" cannot be read (%2)").arg(FileName, File.errorString()));
    const QByteArray Content = File.readAll();
    CSimpleIniA Ini(/*a_bIsUtf8=*/true);
    if (Ini.LoadData(Content.constData(), size_t(Content.size())) < 0)
        Refuse(QStringLiteral("it is not an INI file"));

    TDownloadState State;
    State.Url = QString::fromUtf8(Ini.GetValue(Global, "Url", ""));
    if (State.Url.isEmpty())
        Refuse(QStringLiteral("it names no URL"));
    qint64 Count = 0;
    if (!ReadNumber(Ini, Global, "ContentLength", &State.ContentLength))
        Refuse(QStringLiteral("the length is missing or impossible"));
    // The count is kept between 1 and 10000 before any part is read.
    if (!ReadNumber(Ini, Global, "PartCount", &Count) || Count < 1 || Count > 10000)
        Refuse(QStringLiteral("the part count is missing or impossible"));
    State.ETag = Ini.GetValue(Global, "ETag", "");
    State.LastModified = Ini.GetValue(Global, "LastModified", "");

    std::map<qint64, TPartState> Found;
    CSimpleIniA::TNamesDepend Sections;
    Ini.GetAllSections(Sections);
    for (const auto& Section : Sections) {
        const QByteArray Name(Section.pItem);
        if (!Name.startsWith(PartPrefix))
            continue;
        bool Ok = false;
        // Up to 8 digits after the prefix are read. With 3 parts, PART_3 is out of range and
        // refused.
        const qint64 Index = Name.mid(PartPrefix.size(), 8).toLongLong(&Ok);
        if (!Ok || Index < 0 || Index >= Count)
            Refuse(QStringLiteral("section %1 does not belong to %2 parts")
                       .arg(QString::fromLatin1(Name))
                       .arg(Count));
        TPartState Part;
        if (!ReadNumber(Ini, Section.pItem, "StartOffset", &Part.StartOffset) ||
            !ReadNumber(Ini, Section.pItem, "EndOffset", &Part.EndOffset) ||
            !ReadNumber(Ini, Section.pItem, "DataCount", &Part.DataCount))
            Refuse(QStringLiteral("section %1 lacks a number, or holds an impossible one")
                       .arg(QString::fromLatin1(Name)));
        Part.URL = QString::fromUtf8(Ini.GetValue(Section.pItem, "URL", ""));
        // An empty part URL means the part uses the download's own URL.
        if (Part.URL.isEmpty())
            Part.URL = State.Url;
        Found[Index] = Part;
    }
    // Parts are appended in index order, so every index below Count must be present.
    for (qint64 I = 0; I < Count; ++I) {
        const auto Part = Found.find(I);
        if (Part == Found.end())
            Refuse(QStringLiteral("part %1 is missing").arg(I));
        State.Parts.append(Part->second);
    }
    // The offsets and counts are checked together, for contiguity and for the length, only after
    // every part has been read.
    CheckParts(State);
    return State;
}
