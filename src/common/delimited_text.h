#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Splits text into items the way the classic delimited-text lists do: an item ends at the
// delimiter or at any blank or control character (codes 1 to 32), runs of those are skipped, an
// item that begins with a double quote runs to the closing quote (a doubled quote stands for one),
// and the text ends at its first NUL byte.
class TDelimitedReader {
public:
    TDelimitedReader(QByteArrayView Text, char Delimiter);

    // The next item; false when the text is used up.
    bool Next(QByteArray* Item);

private:
    bool AtEnd() const { return Pos >= Text.size() || Text[Pos] == '\0'; }
    bool IsBlank() const;
    void SkipBlanks();
    QByteArray ReadQuoted();

    QByteArrayView Text;
    char Delimiter;
    qsizetype Pos = 0;
    bool PendingEmptyItem = false;
};

// All items of Text.
QList<QByteArray> SplitDelimited(QByteArrayView Text, char Delimiter);
