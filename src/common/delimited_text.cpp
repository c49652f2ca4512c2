/*
 * Each Next call reads one item: either a quoted item or a run of non-blank bytes. It then
 * consumes the blanks and at most one delimiter that follow. SplitDelimited collects every item.
 */
#include "common/delimited_text.h"

TDelimitedReader::TDelimitedReader(QByteArrayView Text, char Delimiter)
    : Text(Text), Delimiter(Delimiter) {
    SkipBlanks();
}

bool TDelimitedReader::IsBlank() const {
    // Codes 1 to 32 count as blank; NUL is left for AtEnd to handle.
    const auto C = static_cast<unsigned char>(Text[Pos]);
    return C >= 1 && C <= ' ';
}

void TDelimitedReader::SkipBlanks() {
    while (Pos < Text.size() && IsBlank())
        ++Pos;
}

QByteArray TDelimitedReader::ReadQuoted() {
    QByteArray Item;
    ++Pos; // the opening quote
    while (!AtEnd()) {
        if (Text[Pos] == '"') {
            ++Pos;
            // Two quotes in a row stand for one quote, while any other quote ends the item. So
            // "a""b" reads as a"b.
            if (AtEnd() || Text[Pos] != '"')
                break;
        }
        Item += Text[Pos];
        ++Pos;
    }
    return Item;
}

bool TDelimitedReader::Next(QByteArray* Item) {
    if (PendingEmptyItem) {
        // The text ended right after a delimiter: that delimiter closes one more, empty item.
        PendingEmptyItem = false;
        Item->clear();
        return true;
    }
    if (AtEnd())
        return false;
    if (Text[Pos] == '"') {
        *Item = ReadQuoted();
    } else {
        const qsizetype Start = Pos;
        while (!AtEnd() && static_cast<unsigned char>(Text[Pos]) > ' ' && Text[Pos] != Delimiter)
            ++Pos;
        *Item = Text.sliced(Start, Pos - Start).toByteArray();
    }
    SkipBlanks();
    if (!AtEnd() && Text[Pos] == Delimiter) {
        ++Pos;
        // For "a," the delimiter is the last byte, so the call after the one that returns a gives
        // one empty item.
        PendingEmptyItem = AtEnd();
        SkipBlanks();
    }
    return true;
}

QList<QByteArray> SplitDelimited(QByteArrayView Text, char Delimiter) {
    QList<QByteArray> Items;
    TDelimitedReader Reader(Text, Delimiter);
    QByteArray Item;
    while (Reader.Next(&Item))
        Items.append(Item);
    return Items;
}
