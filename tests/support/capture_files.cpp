/*
 * Writes frames into a classic pcap file and reads frames back out of a capture file, both through
 * libpcap. Writing opens a dead handle of the requested link type and feeds it to a dumper.
 * Reading opens the file offline and returns every frame in the order the file holds them.
 */
#include "support/capture_files.h"

bool WriteCaptureFile(const QString& FileName, const QList<QByteArray>& Frames, int LinkType) {
    // The 65535 snapshot length only goes into the file header; each frame is dumped whole,
    // because caplen is set to its size.
    pcap_t* Dead = pcap_open_dead(LinkType, 65535);
    pcap_dumper_t* Dumper = pcap_dump_open(Dead, FileName.toLocal8Bit().constData());
    if (!Dumper) {
        pcap_close(Dead);
        return false;
    }
    // Each frame is stamped one second after the one before it, starting from a fixed second, so
    // the output depends only on the frames.
    long Second = 1700000000;
    for (const QByteArray& Frame : Frames) {
        pcap_pkthdr Header{};
        Header.ts.tv_sec = Second++;
        Header.caplen = Header.len = bpf_u_int32(Frame.size());
        pcap_dump(reinterpret_cast<u_char*>(Dumper), &Header,
                  reinterpret_cast<const u_char*>(Frame.constData()));
    }
    pcap_dump_close(Dumper);
    pcap_close(Dead);
    return true;
}

QList<QByteArray> ReadCaptureFrames(const QString& FileName, int* LinkType) {
    char Error[PCAP_ERRBUF_SIZE];
    QList<QByteArray> Frames;
    pcap_t* File = pcap_open_offline(FileName.toLocal8Bit().constData(), Error);
    if (!File)
        return Frames;
    if (LinkType)
        *LinkType = pcap_datalink(File);
    pcap_pkthdr* Header = nullptr;
    const u_char* Data = nullptr;
    // pcap_next_ex returns 1 for each frame; end of file or an error ends the loop, so a damaged
    // file yields the frames that came before the damage.
    while (pcap_next_ex(File, &Header, &Data) == 1)
        Frames.append(QByteArray(reinterpret_cast<const char*>(Data), int(Header->caplen)));
    pcap_close(File);
    return Frames;
}
