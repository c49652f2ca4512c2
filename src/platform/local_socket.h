#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

// Sends Line to the local (Unix domain) socket at Path and reads the one-line answer, each step
// bounded by TimeoutMs. False with Error set when nobody listens there, or no answer comes.
bool AskLocalSocket(const QString& Path, const QByteArray& Line, QByteArray& Answer, QString& Error,
                    int TimeoutMs = 5000);
// Sends Lines to the local socket at Path and hangs up without waiting for an answer. False with
// Error set when nobody listens there or the lines could not be sent within TimeoutMs.
bool TellLocalSocket(const QString& Path, const QByteArray& Lines, QString& Error,
                     int TimeoutMs = 2000);

// A listening local socket that only this user reaches: the socket file is the owner's alone
// (mode 0600) and a peer of another user is hung up on at once. Lines come in whole (at most
// MaxLineBytes each: a peer that sends a longer one is hung up on); each peer may be answered
// while it stays connected.
class TLocalSocketServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLocalSocketServer)

public:
    explicit TLocalSocketServer(qint64 MaxLineBytes, QObject* Parent = nullptr);
    ~TLocalSocketServer() override;

    // False when Path is taken (a live socket, or a file left behind) or cannot be made.
    bool Listen(const QString& Path);
    // Stops listening and removes the socket file; connected peers are hung up on.
    void Close();
    // Writes Line to Peer when it is still connected.
    void Answer(quint64 Peer, const QByteArray& Line);
    // Removes a socket file that no program listens at any more.
    static void RemoveStale(const QString& Path);

signals:
    // The whole lines a peer sent, newline included, in their order.
    void LinesReceived(quint64 Peer, const QList<QByteArray>& Lines);

private:
    struct TPeer;
    void Accept();
    void Read(quint64 Id);
    void Flush(quint64 Id);
    void HangUp(quint64 Id);

    qint64 MaxLineBytes;
    int Socket = -1;
    QString Path;
    class QSocketNotifier* Incoming = nullptr;
    std::map<quint64, std::unique_ptr<TPeer>> Peers;
    quint64 NextPeer = 1;
};
