/*
 * Reads the system's interface table into rows, each named by its alias or else its description,
 * then keeps with their byte counters only the rows that count as physical wired or wireless
 * adapters. read_interface_table owns the table through a deleter that frees it on every return.
 * read_interfaces filters those rows with counted_interface and moves each kept name out.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <iphlpapi.h>
#include <memory>

#include "platform/windows/devices.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform::win {
namespace {

constexpr std::uint32_t kEthernetType = 6;  // wired Ethernet
constexpr std::uint32_t kWirelessType = 71; // IEEE 802.11

struct TableFree {
    void operator()(MIB_IF_TABLE2* table) const { ::FreeMibTable(table); }
};

} // namespace

std::optional<std::vector<InterfaceRow>> read_interface_table()
{
    MIB_IF_TABLE2* raw = nullptr;
    // A failing status or a null table means no answer, which differs from an empty list.
    if (::GetIfTable2(&raw) != NO_ERROR || raw == nullptr) return std::nullopt;
    std::unique_ptr<MIB_IF_TABLE2, TableFree> table(raw);
    std::vector<InterfaceRow> rows;
    rows.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        // Alias is a fixed array that until_nul cuts at its first NUL; an empty alias falls back
        // to the description.
        std::wstring_view name = until_nul(row.Alias, std::size(row.Alias));
        if (name.empty()) name = until_nul(row.Description, std::size(row.Description));
        rows.push_back({.name = lossy_utf8(name),
                        .type = row.Type,
                        .up = row.OperStatus == IfOperStatusUp,
                        .hardware = row.InterfaceAndOperStatusFlags.HardwareInterface != FALSE,
                        .filter = row.InterfaceAndOperStatusFlags.FilterInterface != FALSE,
                        .rx_bytes = row.InOctets,
                        .tx_bytes = row.OutOctets});
    }
    return rows;
}

// Loopback, tunnels and the system's virtual adapters of other types are
// left out; a row that is not up moves nothing.
bool counted_interface(const InterfaceRow& row)
{
    // A row must pass all four tests: it is up, of Ethernet or 802.11 type, a hardware interface,
    // and not flagged as a filter interface.
    return row.up && (row.type == kEthernetType || row.type == kWirelessType) && row.hardware && !row.filter;
}

std::optional<std::vector<InterfaceCounters>> read_interfaces()
{
    std::optional<std::vector<InterfaceRow>> rows = read_interface_table();
    if (!rows) return std::nullopt;
    std::vector<InterfaceCounters> interfaces;
    for (InterfaceRow& row : *rows)
        if (counted_interface(row)) interfaces.push_back({std::move(row.name), row.rx_bytes, row.tx_bytes});
    return interfaces;
}

} // namespace velto::platform::win
