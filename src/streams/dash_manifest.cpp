/*
 * Turns the text of a DASH manifest into period, adaptation-set and representation structures,
 * listing each representation's segment URLs. ReadTree first builds a whole element tree under
 * element-count and depth limits; ParseDashManifest then walks Period, AdaptationSet and
 * Representation, resolving BaseURL at each level, and hands every representation to one
 * TManifestReader whose SegmentCount is shared, so the segment limit counts the whole manifest.
 * Segment addressing comes from SegmentTemplate first, then SegmentList, then SegmentBase, each
 * with attributes inherited from period to set to representation. A period's duration comes from
 * its own attribute, the next period's start or the presentation duration, in that order.
 */
#include "streams/dash_manifest.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>

namespace {
// The manifest as a small tree: the MPD's elements come in an order the schema fixes, but
// inheritance between levels is easier to read from a whole tree.
struct TNode {
    QString Name; // local name
    QHash<QString, QString> Attributes;
    // Collects every character token directly inside the element, concatenated; readers such as
    // WithBase trim it themselves.
    QString Text;
    std::vector<std::unique_ptr<TNode>> Children;

    // The first child of that name, or null; later children with the same name are not seen here.
    const TNode* Child(QStringView Wanted) const {
        for (const auto& Node : Children)
            if (Node->Name == Wanted)
                return Node.get();
        return nullptr;
    }
    QList<const TNode*> ChildrenNamed(QStringView Wanted) const {
        QList<const TNode*> Found;
        for (const auto& Node : Children)
            if (Node->Name == Wanted)
                Found.append(Node.get());
        return Found;
    }
    // A missing attribute gives an empty string, which Integer and ParseIsoDuration then turn into
    // their defaults.
    QString Attr(const QString& Key) const { return Attributes.value(Key); }
};

// Open elements at once: the root opens with the stack empty, so a start element found with 32
// already open stops the read.
constexpr int MaxDepth = 32;

// Ownership lives in Root and the Children vectors while Open holds raw pointers to the elements
// not yet closed; each node is heap-allocated, so a Children vector growing does not move the
// nodes those pointers name.
std::unique_ptr<TNode> ReadTree(const QByteArray& Text, QString& Error) {
    QXmlStreamReader Reader(Text);
    std::unique_ptr<TNode> Root;
    std::vector<TNode*> Open;
    qsizetype Elements = 0;
    while (!Reader.atEnd()) {
        const QXmlStreamReader::TokenType Token = Reader.readNext();
        if (Token == QXmlStreamReader::StartElement) {
            // Both limits are checked before the node is made, so an oversized or deeply nested
            // document ends with an error instead of a tree; the count covers every element, not
            // only MPD ones.
            if (++Elements > MaxDashElements || int(Open.size()) >= MaxDepth) {
                Error = QStringLiteral("the manifest is too large or too deep");
                return nullptr;
            }
            auto Node = std::make_unique<TNode>();
            Node->Name = Reader.name().toString();
            for (const QXmlStreamAttribute& Attribute : Reader.attributes())
                Node->Attributes.insert(Attribute.name().toString(), Attribute.value().toString());
            TNode* Raw = Node.get();
            if (Open.empty()) {
                // A second top-level element after the first has closed is refused rather than
                // replacing the root.
                if (Root) {
                    Error = QStringLiteral("more than one root element");
                    return nullptr;
                }
                Root = std::move(Node);
            } else {
                Open.back()->Children.push_back(std::move(Node));
            }
            Open.push_back(Raw);
        } else if (Token == QXmlStreamReader::EndElement) {
            // Keeps an end tag from popping an empty stack.
            if (!Open.empty())
                Open.pop_back();
        } else if (Token == QXmlStreamReader::Characters && !Open.empty()) {
            Open.back()->Text += Reader.text();
        }
    }
    // The reader stops at its first error; returning null here also frees whatever part of the
    // tree was built.
    if (Reader.hasError()) {
        Error = QStringLiteral("not XML: ") + Reader.errorString();
        return nullptr;
    }
    if (!Root || Root->Name != QLatin1String("MPD")) {
        Error = QStringLiteral("not a DASH manifest: its root is not MPD");
        return nullptr;
    }
    return Root;
}

// A trimmed decimal integer; empty, non-numeric or out-of-range text gives Default. E.g. " 48000 "
// gives 48000 and "" gives Default.
qint64 Integer(const QString& Text, qint64 Default) {
    bool Ok = false;
    const qint64 Value = Text.trimmed().toLongLong(&Ok);
    return Ok ? Value : Default;
}

// "FIRST-LAST" of a mediaRange or range attribute.
TByteRange ParseRange(const QString& Text) {
    // No dash, or a dash at the start, gives an empty range. E.g. "500-999" gives offset 500 and
    // length 500; "-5", "10-" and "10-5" all give an empty range.
    const qsizetype Dash = Text.indexOf(u'-');
    if (Dash <= 0)
        return {};
    const qint64 First = Integer(Text.left(Dash), -1);
    const qint64 Last = Integer(Text.mid(Dash + 1), -1);
    if (First < 0 || Last < First)
        return {};
    return {First, Last - First + 1};
}

// Only the level's first BaseURL counts; an absolute one replaces the outer base and a relative
// one is joined to it.
QUrl WithBase(const QUrl& Base, const TNode* Level) {
    const TNode* BaseUrl = Level ? Level->Child(u"BaseURL") : nullptr;
    return BaseUrl ? Base.resolved(QUrl(BaseUrl->Text.trimmed())) : Base;
}

// The attributes of the segment addressing at each level, inner levels winning; the timeline and
// the segment list of the innermost level that has one.
struct TAddressing {
    QHash<QString, QString> Attributes;
    const TNode* Timeline = nullptr;
    const TNode* Initialization = nullptr;
    // Replaced as a whole, not merged, by the innermost level that lists any SegmentURL.
    QList<const TNode*> SegmentUrls;
};

// Levels are given outer to inner, so later insertions overwrite earlier ones; null levels and
// levels without the element are skipped.
TAddressing Inherit(QStringView Element, std::initializer_list<const TNode*> Levels) {
    TAddressing Addressing;
    for (const TNode* Level : Levels) {
        const TNode* Node = Level ? Level->Child(Element) : nullptr;
        if (!Node)
            continue;
        for (auto It = Node->Attributes.cbegin(); It != Node->Attributes.cend(); ++It)
            Addressing.Attributes.insert(It.key(), It.value());
        if (const TNode* Timeline = Node->Child(u"SegmentTimeline"))
            Addressing.Timeline = Timeline;
        if (const TNode* Init = Node->Child(u"Initialization"))
            Addressing.Initialization = Init;
        const QList<const TNode*> Urls = Node->ChildrenNamed(u"SegmentURL");
        if (!Urls.isEmpty())
            Addressing.SegmentUrls = Urls;
    }
    return Addressing;
}

// True when any level has the element; ReadRepresentation uses it to pick the addressing scheme
// before Inherit merges the levels.
bool HasElement(QStringView Element, std::initializer_list<const TNode*> Levels) {
    for (const TNode* Level : Levels)
        if (Level && Level->Child(Element))
            return true;
    return false;
}

// A template's identifiers filled in: $Number$ and $Time$ take their values (with a width such as
// %05d when given); the others were filled in before.
QString FillTemplate(const QString& Template, const QHash<QString, qint64>& Numbers,
                     const QHash<QString, QString>& Texts) {
    QString Out;
    qsizetype At = 0;
    while (At < Template.size()) {
        const qsizetype Open = Template.indexOf(u'$', At);
        // A $ with no closing $ ends the scan, and the rest is copied as it stands.
        const qsizetype Close = Open < 0 ? -1 : Template.indexOf(u'$', Open + 1);
        if (Open < 0 || Close < 0) {
            Out += Template.mid(At);
            break;
        }
        Out += Template.mid(At, Open - At);
        const QString Identifier = Template.mid(Open + 1, Close - Open - 1);
        At = Close + 1;
        if (Identifier.isEmpty()) {
            Out += u'$'; // "$$"
            continue;
        }
        // The width comes from a format after the name. E.g. "$Number%05d$" with Number 42: the
        // name is Number, "%05d" matches, the width is 5 and the result is "00042". A format that
        // does not match gives width 0, that is no padding.
        const qsizetype Percent = Identifier.indexOf(u'%');
        const QString Name = Percent < 0 ? Identifier : Identifier.left(Percent);
        // Texts are looked up before Numbers, so a name found in both takes its text.
        if (Texts.contains(Name)) {
            Out += Texts.value(Name);
        } else if (Numbers.contains(Name)) {
            int Width = 0;
            if (Percent >= 0) {
                static const QRegularExpression Format(QStringLiteral("^%0?(\\d{1,2})d$"));
                const auto Match = Format.match(Identifier.mid(Percent));
                Width = Match.hasMatch() ? Match.captured(1).toInt() : 0;
            }
            Out += QStringLiteral("%1").arg(Numbers.value(Name), Width, 10, QLatin1Char('0'));
        } else {
            // Written back whole, format included, so a $Number%05d$ survives into MediaTemplate
            // when no numbers are passed.
            Out += u'$' + Identifier + u'$'; // left for the matching of live segments
        }
    }
    return Out;
}

// Error and SegmentCount persist across ReadRepresentation calls, so one reader per manifest
// enforces MaxDashSegments over all representations together.
class TManifestReader {
public:
    QString Error;
    qsizetype SegmentCount = 0;

    // Out.Id and Out.Bandwidth must be set before the call because they fill the template's text
    // identifiers; the result is false, with Error set, only when the segment limit is passed.
    bool ReadRepresentation(TDashRepresentation& Out, const TNode* Period, const TNode* Set,
                            const TNode* Rep, const QUrl& RepBase, double PeriodDuration) {
        const QHash<QString, QString> Texts{
            {QStringLiteral("RepresentationID"), Out.Id},
            {QStringLiteral("Bandwidth"), QString::number(Out.Bandwidth)}};
        if (HasElement(u"SegmentTemplate", {Period, Set, Rep})) {
            const TAddressing Template = Inherit(u"SegmentTemplate", {Period, Set, Rep});
            // A missing or non-positive timescale becomes 1, so durations never divide by zero.
            const qint64 Timescale =
                qMax<qint64>(1, Integer(Template.Attributes.value(QStringLiteral("timescale")), 1));
            const qint64 StartNumber =
                Integer(Template.Attributes.value(QStringLiteral("startNumber")), 1);
            const QString Init = Template.Attributes.value(QStringLiteral("initialization"));
            if (!Init.isEmpty())
                Out.InitUri = RepBase.resolved(QUrl(FillTemplate(Init, {}, Texts)));
            const QString Media = Template.Attributes.value(QStringLiteral("media"));
            // Without a media attribute there is nothing to list; the representation keeps only
            // its init URI and no segments.
            if (Media.isEmpty())
                return true;
            // Number and Time are left unfilled here, so a caller can still build segment URLs
            // from the template.
            Out.MediaTemplate =
                RepBase.resolved(QUrl(FillTemplate(Media, {}, Texts))).toString(QUrl::FullyEncoded);
            // Each call counts toward the manifest-wide limit before appending. Duration is Length
            // over Timescale, e.g. d=96000 at timescale 48000 gives 2 seconds.
            const auto Add = [&](qint64 Number, qint64 Time, qint64 Length) {
                if (++SegmentCount > MaxDashSegments) {
                    Error = QStringLiteral("more than %1 segments").arg(MaxDashSegments);
                    return false;
                }
                TDashSegment Segment;
                Segment.Uri = RepBase.resolved(QUrl(FillTemplate(
                    Media, {{QStringLiteral("Number"), Number}, {QStringLiteral("Time"), Time}},
                    Texts)));
                Segment.Duration = double(Length) / double(Timescale);
                Out.Segments.append(Segment);
                return true;
            };
            if (Template.Timeline) {
                const QList<const TNode*> Entries = Template.Timeline->ChildrenNamed(u"S");
                // The period's end in timescale units, or -1 when the period's length is unknown.
                const double PeriodEnd =
                    PeriodDuration < 0 ? -1 : PeriodDuration * double(Timescale);
                qint64 Time = 0;
                qint64 Number = StartNumber;
                for (qsizetype Index = 0; Index < Entries.size(); ++Index) {
                    const TNode* Entry = Entries[Index];
                    // A missing t continues from the end of the previous run; a given one moves
                    // Time there.
                    Time = Integer(Entry->Attr(QStringLiteral("t")), Time);
                    const qint64 Length = Integer(Entry->Attr(QStringLiteral("d")), 0);
                    // An entry without a positive d adds nothing and leaves Time and Number
                    // unchanged.
                    if (Length <= 0)
                        continue;
                    qint64 Repeat = Integer(Entry->Attr(QStringLiteral("r")), 0);
                    // E.g. t=0, d=2000, r=-1 with the next entry at t=9000: ceil(9000/2000) - 1 =
                    // 4, so five segments at 0, 2000, 4000, 6000 and 8000. With no next t and no
                    // known period end, the entry gives one segment.
                    if (Repeat < 0) {
                        // Up to the next entry's time, or to the period's end.
                        const qint64 Next =
                            Index + 1 < Entries.size()
                                ? Integer(Entries[Index + 1]->Attr(QStringLiteral("t")), -1)
                                : -1;
                        const double End = Next >= 0 ? double(Next) : PeriodEnd;
                        Repeat = End < 0
                                     ? 0
                                     : qint64(std::ceil((End - double(Time)) / double(Length))) - 1;
                    }
                    // Checked before the loop so a huge r fails at once instead of counting up to
                    // the limit one segment at a time.
                    if (Repeat > MaxDashSegments) {
                        Error = QStringLiteral("more than %1 segments").arg(MaxDashSegments);
                        return false;
                    }
                    for (qint64 Round = 0; Round <= Repeat; ++Round) {
                        if (!Add(Number++, Time, Length))
                            return false;
                        Time += Length;
                    }
                }
            } else {
                // Without a timeline the count is period length over segment length, rounded up.
                // E.g. 60 s at timescale 1000 with duration 4000 gives 15 segments, numbered from
                // startNumber, at times 0, 4000, 8000 and so on.
                const qint64 Length =
                    Integer(Template.Attributes.value(QStringLiteral("duration")), 0);
                if (Length <= 0 || PeriodDuration < 0)
                    return true; // a live template: the segments come as the clock goes
                const double Count = std::ceil(PeriodDuration * double(Timescale) / double(Length));
                // Compared as a double before any conversion, so an enormous count cannot overflow
                // the qint64 loop bound.
                if (Count > double(MaxDashSegments)) {
                    Error = QStringLiteral("more than %1 segments").arg(MaxDashSegments);
                    return false;
                }
                for (qint64 Index = 0; Index < qint64(Count); ++Index)
                    if (!Add(StartNumber + Index, Index * Length, Length))
                        return false;
            }
            return true;
        }
        if (HasElement(u"SegmentList", {Period, Set, Rep})) {
            const TAddressing List = Inherit(u"SegmentList", {Period, Set, Rep});
            const qint64 Timescale =
                qMax<qint64>(1, Integer(List.Attributes.value(QStringLiteral("timescale")), 1));
            // One duration for every listed segment; a missing one gives 0-second segments.
            const qint64 Length = Integer(List.Attributes.value(QStringLiteral("duration")), 0);
            if (List.Initialization) {
                const QString Source = List.Initialization->Attr(QStringLiteral("sourceURL"));
                // An Initialization without sourceURL takes its bytes from the representation's
                // own URL, picked out by its range.
                Out.InitUri = Source.isEmpty() ? RepBase : RepBase.resolved(QUrl(Source));
                Out.InitRange = ParseRange(List.Initialization->Attr(QStringLiteral("range")));
            }
            for (const TNode* Url : List.SegmentUrls) {
                if (++SegmentCount > MaxDashSegments) {
                    Error = QStringLiteral("more than %1 segments").arg(MaxDashSegments);
                    return false;
                }
                const QString MediaUrl = Url->Attr(QStringLiteral("media"));
                TDashSegment Segment;
                // A SegmentURL without media points at the representation's URL itself, with
                // mediaRange picking the bytes.
                Segment.Uri = MediaUrl.isEmpty() ? RepBase : RepBase.resolved(QUrl(MediaUrl));
                Segment.Range = ParseRange(Url->Attr(QStringLiteral("mediaRange")));
                Segment.Duration = double(qMax<qint64>(0, Length)) / double(Timescale);
                Out.Segments.append(Segment);
            }
            return true;
        }
        // SegmentBase, or nothing: the representation is one file.
        const TAddressing Single = Inherit(u"SegmentBase", {Period, Set, Rep});
        // Only the init range is kept; the whole representation becomes one segment.
        if (Single.Initialization)
            Out.InitRange = ParseRange(Single.Initialization->Attr(QStringLiteral("range")));
        // Counted too, so many one-file representations also reach the limit.
        if (++SegmentCount > MaxDashSegments) {
            Error = QStringLiteral("more than %1 segments").arg(MaxDashSegments);
            return false;
        }
        // The single segment lasts the whole period, or 0 seconds when the period's length is
        // unknown.
        Out.Segments.append({RepBase, {}, PeriodDuration < 0 ? 0 : PeriodDuration});
        return true;
    }
};

// contentType wins; otherwise the part of mimeType before the slash, taken from the set and else
// from the first representation. A mime naming ttml or vtt counts as text, e.g.
// application/ttml+xml gives text. The result is lowercased.
QString ContentTypeOf(const TNode* Set, const TNode* Rep) {
    QString Type = Set->Attr(QStringLiteral("contentType"));
    if (Type.isEmpty()) {
        QString Mime = Set->Attr(QStringLiteral("mimeType"));
        if (Mime.isEmpty() && Rep)
            Mime = Rep->Attr(QStringLiteral("mimeType"));
        Type = Mime.section(u'/', 0, 0);
        if (Mime.contains(QLatin1String("ttml")) || Mime.contains(QLatin1String("vtt")))
            Type = QStringLiteral("text");
    }
    return Type.toLower();
}

// Clamped to 0 through 1048576; a missing or unreadable value gives 0.
int Dimension(const QString& Text) {
    return int(qBound<qint64>(0, Integer(Text, 0), qint64(1) << 20));
}
} // namespace

std::optional<double> ParseIsoDuration(QStringView Text) {
    // Each field is optional and may carry a decimal part; a W field or a sign makes the match
    // fail.
    static const QRegularExpression Form(QStringLiteral(
        "^P(?:(\\d+(?:\\.\\d+)?)Y)?(?:(\\d+(?:\\.\\d+)?)M)?(?:(\\d+(?:\\.\\d+)?)D)?"
        "(?:T(?:(\\d+(?:\\.\\d+)?)H)?(?:(\\d+(?:\\.\\d+)?)M)?(?:(\\d+(?:\\.\\d+)?)S)?)?$"));
    const QString Trimmed = Text.trimmed().toString();
    const auto Match = Form.match(Trimmed);
    // The pattern also matches a bare P and a T with nothing after it, e.g. "PT" or "P1DT"; both
    // are refused here.
    if (!Match.hasMatch() || Trimmed == QLatin1String("P") || Trimmed.endsWith(u'T'))
        return std::nullopt;
    // Years and months as 365 and 30 days: manifests give lengths in hours at most.
    static const double Unit[] = {365 * 86400.0, 30 * 86400.0, 86400, 3600, 60, 1};
    double Seconds = 0;
    // Missing fields capture as empty and convert to 0. E.g. PT3M12.5S gives 3 × 60 + 12.5 = 192.5
    // seconds.
    for (int Part = 0; Part < 6; ++Part)
        Seconds += Match.captured(Part + 1).toDouble() * Unit[Part];
    // A very long digit string can overflow to infinity; such a value is refused.
    return std::isfinite(Seconds) ? std::optional<double>(Seconds) : std::nullopt;
}

// Stops at the first unknown period with -1; a manifest without periods totals 0.
double TDashManifest::TotalDuration() const {
    double Total = 0;
    for (const TDashPeriod& Period : Periods) {
        if (Period.Duration < 0)
            return -1;
        Total += Period.Duration;
    }
    return Total;
}

std::optional<TDashManifest> ParseDashManifest(const QByteArray& Text, const QUrl& Base,
                                               QString* Error) {
    QString Why;
    const std::unique_ptr<TNode> Root = ReadTree(Text, Why);
    if (!Root) {
        if (Error)
            *Error = Why;
        return std::nullopt;
    }
    TDashManifest Manifest;
    // Any other type, or none at all, is read as static.
    Manifest.Dynamic = Root->Attr(QStringLiteral("type")) == QLatin1String("dynamic");
    Manifest.Duration =
        ParseIsoDuration(Root->Attr(QStringLiteral("mediaPresentationDuration"))).value_or(-1);
    Manifest.UpdatePeriod =
        ParseIsoDuration(Root->Attr(QStringLiteral("minimumUpdatePeriod"))).value_or(-1);
    // The MPD-level BaseURL applies to every period below it.
    const QUrl MpdBase = WithBase(Base, Root.get());

    const QList<const TNode*> Periods = Root->ChildrenNamed(u"Period");
    TManifestReader Reader;
    // The end of the previous period, used as the start of a period that gives none.
    double Start = 0;
    for (qsizetype Index = 0; Index < Periods.size(); ++Index) {
        const TNode* Node = Periods[Index];
        TDashPeriod Period;
        Period.Id = Node->Attr(QStringLiteral("id"));
        Period.Start = ParseIsoDuration(Node->Attr(QStringLiteral("start"))).value_or(Start);
        Period.Duration = ParseIsoDuration(Node->Attr(QStringLiteral("duration"))).value_or(-1);
        // Without its own duration a period ends where the next one explicitly starts, as long as
        // that start is not earlier. E.g. start 0 and a next start of PT30S give 30 seconds.
        if (Period.Duration < 0 && Index + 1 < Periods.size()) {
            const auto NextStart =
                ParseIsoDuration(Periods[Index + 1]->Attr(QStringLiteral("start")));
            if (NextStart && *NextStart >= Period.Start)
                Period.Duration = *NextStart - Period.Start;
        }
        // Only the last period takes the rest of the presentation duration. E.g. a presentation of
        // 120 s and a last start of 90 s give 30 s.
        if (Period.Duration < 0 && Index + 1 == Periods.size() && Manifest.Duration >= 0)
            Period.Duration = qMax(0.0, Manifest.Duration - Period.Start);
        // An unknown duration counts as 0, so the next period's default start is this period's
        // start.
        Start = Period.Start + qMax(0.0, Period.Duration);
        const QUrl PeriodBase = WithBase(MpdBase, Node);
        for (const TNode* SetNode : Node->ChildrenNamed(u"AdaptationSet")) {
            TDashAdaptationSet Set;
            const QList<const TNode*> Reps = SetNode->ChildrenNamed(u"Representation");
            // The first representation's mimeType is used when the set has neither contentType nor
            // mimeType.
            Set.ContentType = ContentTypeOf(SetNode, Reps.isEmpty() ? nullptr : Reps.first());
            Set.Language = SetNode->Attr(QStringLiteral("lang"));
            // ContentProtection at set level, or on any representation, marks the whole set
            // protected.
            Set.Protected = SetNode->Child(u"ContentProtection") != nullptr;
            const QUrl SetBase = WithBase(PeriodBase, SetNode);
            for (const TNode* RepNode : Reps) {
                TDashRepresentation Rep;
                Rep.Id = RepNode->Attr(QStringLiteral("id"));
                Rep.Bandwidth =
                    qMax<qint64>(0, Integer(RepNode->Attr(QStringLiteral("bandwidth")), 0));
                // The representation's own attributes override the set's; absent from both they
                // give 0 or an empty string.
                Rep.Width = Dimension(RepNode->Attributes.value(
                    QStringLiteral("width"), SetNode->Attr(QStringLiteral("width"))));
                Rep.Height = Dimension(RepNode->Attributes.value(
                    QStringLiteral("height"), SetNode->Attr(QStringLiteral("height"))));
                Rep.Codecs = RepNode->Attributes.value(QStringLiteral("codecs"),
                                                       SetNode->Attr(QStringLiteral("codecs")));
                Rep.MimeType = RepNode->Attributes.value(QStringLiteral("mimeType"),
                                                         SetNode->Attr(QStringLiteral("mimeType")));
                if (RepNode->Child(u"ContentProtection"))
                    Set.Protected = true;
                // The period's duration lets templates and single files count and size their
                // segments; one failing representation drops the whole manifest.
                if (!Reader.ReadRepresentation(Rep, Node, SetNode, RepNode,
                                               WithBase(SetBase, RepNode), Period.Duration)) {
                    if (Error)
                        *Error = Reader.Error;
                    return std::nullopt;
                }
                Set.Representations.append(Rep);
            }
            Period.AdaptationSets.append(Set);
        }
        Manifest.Periods.append(Period);
    }
    // A static manifest without mediaPresentationDuration takes the sum of its periods, which is
    // -1 when any of them is unknown; a dynamic one keeps -1.
    if (Manifest.Duration < 0 && !Manifest.Dynamic)
        Manifest.Duration = Manifest.TotalDuration();
    return Manifest;
}
