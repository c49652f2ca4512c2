#include "downloads/part_answer.h"

namespace {
// A whole answer (200) to a ranged request is another version when its length or validator
// differs from the first answer's; else the server simply ignores ranges.
bool Changed(const TPartRequest& Asked, const TPartAnswer& Answer) {
    if (Answer.ContentLength >= 0 && Answer.ContentLength != Asked.ContentLength)
        return true;
    if (!Asked.ETag.isEmpty())
        return Answer.ETag != Asked.ETag;
    return !Asked.LastModified.isEmpty() && Answer.LastModified != Asked.LastModified;
}
} // namespace

TPartVerdict CheckPartAnswer(const TPartRequest& Asked, const TPartAnswer& Answer) {
    const TContentRange& Range = Answer.Range;
    if (Asked.Single) {
        if (Answer.Status == 206 && Range.Valid && Range.First == Asked.From)
            return pvAccept;
        return Answer.Status == 200 ? pvAcceptWhole : pvRefuse;
    }
    if (Answer.Status == 206) {
        if (Range.Valid && Range.Total >= 0 && Range.Total != Asked.ContentLength)
            return pvStartAgain;
        const bool Fits = Range.Valid && Range.First == Asked.From && Range.Last <= Asked.LastByte;
        return Fits ? pvAccept : pvRefuse;
    }
    if (Answer.Status == 200)
        return Changed(Asked, Answer) ? pvStartAgain : pvOneConnection;
    return pvRefuse;
}
