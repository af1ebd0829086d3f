#include "data/snapshot_json.hpp"

namespace velto {

void serialize_gpu_stats(JsonWriter& out, const GpuStats& gpu)
{
    out.begin_object()
        .field("name", gpu.name)
        .field("utilization", gpu.utilization)
        .field("vram_used_mb", gpu.vram_used_mb)
        .field("vram_total_mb", gpu.vram_total_mb)
        .field("temperature", gpu.temperature)
        .field("power_watts", gpu.power_watts)
        .end_object();
}

void serialize_interface(JsonWriter& out, const InterfaceStats& interface)
{
    out.begin_object()
        .field("name", interface.name)
        .field("rx_bytes_per_sec", interface.rx_bytes_per_sec)
        .field("tx_bytes_per_sec", interface.tx_bytes_per_sec)
        .end_object();
}

void serialize_disk_device(JsonWriter& out, const DiskDeviceStats& device)
{
    out.begin_object()
        .field("name", device.name)
        .field("read_bytes_per_sec", device.read_bytes_per_sec)
        .field("write_bytes_per_sec", device.write_bytes_per_sec)
        .end_object();
}

void serialize_disk_stats(JsonWriter& out, const DiskStats& disk)
{
    out.key("disk").begin_object().key("devices").begin_array();
    for (const DiskDeviceStats& device : disk.devices) serialize_disk_device(out, device);
    out.end_array()
        .field("total_read_bytes_per_sec", disk.total_read_bytes_per_sec)
        .field("total_write_bytes_per_sec", disk.total_write_bytes_per_sec)
        .end_object();
}

void serialize_plugin_label(JsonWriter& out, std::string_view label) { out.field("plugin_label", label); }

void serialize_process_stats(JsonWriter& out, const ProcessStats& process, ExtraProcessMembers extra)
{
    out.begin_object().field("pid", process.pid).field("name", process.name).field("cpu_percent", process.cpu_percent);
    out.field("memory_bytes", process.memory_bytes);
    out.key("vram_bytes");
    if (process.vram_bytes)
        out.unsigned_integer(*process.vram_bytes);
    else
        out.null();
    out.field("is_ai_workload", process.is_ai_workload)
        .field("ai_state", to_string(process.ai_state))
        .field("category", to_string(process.category));
    if (process.plugin_label) serialize_plugin_label(out, *process.plugin_label);
    if (extra) extra(out, process);
    out.end_object();
}

void serialize_process_list(JsonWriter& out, const std::vector<ProcessStats>& processes, ExtraProcessMembers extra)
{
    out.key("processes").begin_array();
    for (const ProcessStats& process : processes) serialize_process_stats(out, process, extra);
    out.end_array();
}

void serialize_snapshot_members(JsonWriter& out, const Snapshot& snapshot, ExtraProcessMembers extra)
{
    const CpuStats& cpu = snapshot.cpu;
    out.key("cpu").begin_object().field("name", cpu.name).field("total_load", cpu.total_load);
    out.key("per_core_load").begin_array();
    for (float load : cpu.per_core_load) out.number(load);
    out.end_array().field("temperature", cpu.temperature).field("power", cpu.power).end_object();

    const MemoryStats& memory = snapshot.memory;
    out.key("memory")
        .begin_object()
        .field("used_percent", memory.used_percent)
        .field("used_gb", memory.used_gb)
        .field("total_gb", memory.total_gb)
        .field("swap_used_percent", memory.swap_used_percent)
        .end_object();

    out.key("gpus").begin_array();
    for (const GpuStats& gpu : snapshot.gpus) serialize_gpu_stats(out, gpu);
    out.end_array();

    out.key("network").begin_object().key("interfaces").begin_array();
    for (const InterfaceStats& interface : snapshot.network.interfaces) serialize_interface(out, interface);
    out.end_array().end_object();

    serialize_disk_stats(out, snapshot.disk);
    serialize_process_list(out, snapshot.processes, extra);

    out.field("nvml_available", snapshot.nvml_available)
        .field("lhm_connected", snapshot.lhm_connected)
        .field("hostname", snapshot.hostname);
}

std::string serialize_snapshot(const Snapshot& snapshot)
{
    JsonWriter out;
    out.begin_object();
    serialize_snapshot_members(out, snapshot);
    out.end_object();
    return out.take();
}

} // namespace velto
