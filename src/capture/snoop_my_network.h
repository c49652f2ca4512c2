#pragma once

#include "capture/snoop.h"
#include "platform/adapter_info.h"

#include <functional>
#include <memory>

// Pairs a capture device with the system's information on it: its first IPv4 address. The
// device and the system's interface are joined by name.
class TSnoopMyNetwork final : public QObject {
    Q_OBJECT

public:
    using TAdapterTable = std::function<QList<TAdapterInfo>()>;

    explicit TSnoopMyNetwork(QObject* Owner = nullptr, TAdapterTable Table = GetAdaptersInfo);
    ~TSnoopMyNetwork() override;

    int AdapterIndex() const;
    // Selects a device (out-of-range values select none) and, if the index changed, refreshes
    // IPAddress.
    void SetAdapterIndex(int Index);
    QString AdapterDescription() const;
    const QStringList* AdapterDescriptions() const;
    QString StrIP() const;

    // Re-reads the selected device's address; 0 when it has none or nothing is selected.
    void RefreshAdapterInfo();

    uint32_t IPAddress = 0; // host byte order

private:
    std::unique_ptr<TSnoop> InnerSnoop;
    TAdapterTable AdapterTable;
};
