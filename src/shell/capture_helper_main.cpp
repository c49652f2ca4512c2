// corvela-capture: the only part of Corvela that holds the right to capture (CAP_NET_RAW). It opens
// one device with the capture settings and the first of the filters it is given that compiles on
// the device, gives the right up, and writes what it captures as a pcap stream on its standard
// output, for the unprivileged program to read. When a later filter took, it says so first on
// standard error: "filter N WHY-THE-FIRST-FAILED".
// It ends when its standard input closes (the reader stopped or died) or its output cannot be
// written. It writes the device's frame counts on standard error every second and at its end.
//
//   corvela-capture DEVICE SNAPLEN PROMISC BUFFER_BYTES FILTER [FILTER...]
//
// Exit statuses: 0 ended as asked, 2 wrong arguments, 3 the device could not be opened for want
// of the right, 4 any other failure to open, 5 a read or write failure while capturing.
// Deliberately small and free of the program's libraries: no Qt, no decoding of what it captures.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/capability.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int WrongArguments = 2, NoRight = 3, OpenFailed = 4, CaptureFailed = 5;
constexpr size_t MaxArgumentBytes = 16384;
constexpr int FirstFilter = 5, MaxFilters = 4;

// Reads a whole decimal number within [Low, High]; false otherwise.
bool ReadNumber(const char* Text, long Low, long High, long& Value) {
    char* End = nullptr;
    errno = 0;
    Value = std::strtol(Text, &End, 10);
    return errno == 0 && End != Text && *End == '\0' && Value >= Low && Value <= High;
}

// Drops every capability of the process: once the device is open nothing more is needed.
bool DropCapabilities() {
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &Header, Data) == 0;
}

int Fail(int Status, const std::string& Text) {
    std::fprintf(stderr, "corvela-capture: %s\n", Text.c_str());
    return Status;
}

// True while the reader keeps the standard input open.
bool ReaderPresent(short Events) {
    if (!(Events & (POLLIN | POLLHUP | POLLERR)))
        return true;
    char Byte;
    const ssize_t Got = read(STDIN_FILENO, &Byte, 1);
    return Got > 0 || (Got < 0 && (errno == EAGAIN || errno == EINTR));
}

void WriteFrame(u_char* Dumper, const pcap_pkthdr* Header, const u_char* Data) {
    pcap_dump(Dumper, Header, Data);
}

void WriteCounts(pcap_t* Handle) {
    pcap_stat Stats{};
    if (pcap_stats(Handle, &Stats) == 0)
        std::fprintf(stderr, "corvela-capture: counts %u %u %u\n", Stats.ps_recv, Stats.ps_drop,
                     Stats.ps_ifdrop);
}

long NowMs() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return Now.tv_sec * 1000 + Now.tv_nsec / 1000000;
}
} // namespace

int main(int Count, char** Arguments) {
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    std::signal(SIGPIPE, SIG_IGN);
    long SnapLen = 0, Promiscuous = 0, BufferBytes = 0;
    bool FiltersFit = Count > FirstFilter && Count <= FirstFilter + MaxFilters;
    for (int I = FirstFilter; FiltersFit && I < Count; ++I)
        FiltersFit = std::strlen(Arguments[I]) <= MaxArgumentBytes;
    if (!FiltersFit || !ReadNumber(Arguments[2], 64, 262144, SnapLen) ||
        !ReadNumber(Arguments[3], 0, 1, Promiscuous) ||
        !ReadNumber(Arguments[4], 65536, 256L * 1024 * 1024, BufferBytes) ||
        std::strlen(Arguments[1]) >= 256)
        return Fail(WrongArguments, "usage: corvela-capture DEVICE SNAPLEN PROMISC(0|1) "
                                    "BUFFER_BYTES FILTER [FILTER...]");
    const char* Device = Arguments[1];
    char Error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* Handle = pcap_create(Device, Error);
    if (!Handle)
        return Fail(OpenFailed, Error);
    pcap_set_snaplen(Handle, int(SnapLen));
    pcap_set_promisc(Handle, int(Promiscuous));
    pcap_set_timeout(Handle, 1);
    pcap_set_immediate_mode(Handle, 1); // the filter lets few frames through: each at once
    pcap_set_buffer_size(Handle, int(BufferBytes));
    const int Status = pcap_activate(Handle);
    if (Status < 0) {
        const std::string Reason =
            *pcap_geterr(Handle) ? pcap_geterr(Handle) : pcap_statustostr(Status);
        return Fail(Status == PCAP_ERROR_PERM_DENIED ? NoRight : OpenFailed, Reason);
    }
    if (!DropCapabilities())
        return Fail(OpenFailed,
                    std::string("cannot give up the capture right: ") + std::strerror(errno));

    bpf_u_int32 Net = 0, Netmask = PCAP_NETMASK_UNKNOWN;
    if (pcap_lookupnet(Device, &Net, &Netmask, Error) != 0)
        Netmask = PCAP_NETMASK_UNKNOWN;
    bpf_program Program{};
    std::string FirstRefusal;
    int Installed = FirstFilter;
    while (pcap_compile(Handle, &Program, Arguments[Installed], 1, Netmask) < 0) {
        if (FirstRefusal.empty())
            FirstRefusal = pcap_geterr(Handle);
        if (++Installed == Count)
            return Fail(OpenFailed, FirstRefusal);
    }
    if (pcap_setfilter(Handle, &Program) < 0)
        return Fail(OpenFailed, pcap_geterr(Handle));
    pcap_freecode(&Program);
    if (Installed > FirstFilter)
        Fail(0, "filter " + std::to_string(Installed - FirstFilter) + " " + FirstRefusal);
    if (pcap_setnonblock(Handle, 1, Error) < 0)
        return Fail(OpenFailed, Error);
    // Whole batches to the pipe at once rather than a write per few kilobytes.
    static char OutputBuffer[1024 * 1024];
    setvbuf(stdout, OutputBuffer, _IOFBF, sizeof OutputBuffer);
    pcap_dumper_t* Dumper = pcap_dump_fopen(Handle, stdout);
    if (!Dumper || pcap_dump_flush(Dumper) != 0)
        return Fail(CaptureFailed, "cannot write the capture stream");

    int Result = 0;
    constexpr long CountsEveryMs = 1000;
    long CountsDue = NowMs() + CountsEveryMs;
    pollfd Watched[2] = {{pcap_get_selectable_fd(Handle), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (ReaderPresent(Watched[1].revents)) {
        Watched[1].revents = 0;
        const int Delivered =
            pcap_dispatch(Handle, -1, WriteFrame, reinterpret_cast<u_char*>(Dumper));
        if (Delivered < 0) {
            Result = Fail(CaptureFailed, pcap_geterr(Handle));
            break;
        }
        if (Delivered > 0 && pcap_dump_flush(Dumper) != 0)
            break; // the reader is gone
        if (Delivered == 0 && poll(Watched, 2, 100) < 0 && errno != EINTR) {
            Result = Fail(CaptureFailed, std::strerror(errno));
            break;
        }
        if (NowMs() >= CountsDue) {
            WriteCounts(Handle);
            CountsDue = NowMs() + CountsEveryMs;
        }
    }
    WriteCounts(Handle);
    pcap_dump_close(Dumper);
    pcap_close(Handle);
    return Result;
}
